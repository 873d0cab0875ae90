#!/usr/bin/python
# -*- coding: utf-8 -*-
#
# Runs confmerge on one environment folder of the managed host and reports
# its --json result line: `changed` as the program tells it (an output
# created, or its bytes changed), the -v facts, and each failure. Check mode
# runs the preview (-n); diff mode gives one before/after pair per output
# that changes. The program is found on the host's PATH; no shell is used.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: confmerge
short_description: Carry an environment's settings over into its fresh configuration files
description:
  - Runs C(confmerge) on one environment folder of the managed host. It carries
    the settings of C(CONFIG.BAK) and C(AUTOEXEC.BAK) over into the fresh
    C(CONFIG.TXT) and C(AUTOEXEC.TXT) that the environment's setup wrote, and
    writes C(CONFIG_C.TXT).
  - The task reports C(changed) only when an output was created or its bytes
    changed, so a second pass over the same folder reports nothing to do.
  - A failure the program meets is answered without asking (see I(answer));
    the task then fails with the program's message.
  - The backups C(confmerge --undo) puts back are kept under
    C($XDG_STATE_HOME/confmerge) of the user the task runs as (set it with the
    C(environment) keyword).
version_added: "1.1.0"
author:
  - The confmerge developers
options:
  path:
    description:
      - The environment's folder on the managed host.
    type: path
    required: true
  answer:
    description:
      - How a failure is answered, as C(confmerge --answer) takes it.
      - C(quit) ends the folder's run at the first failure.
      - C(default) takes the failure's Default where it offers one (the run goes
        on without what failed), and Quit elsewhere.
      - C(retry) tries the failed step again at once, without waiting, up to
        three times, then quits.
    type: str
    choices: [quit, default, retry]
    default: quit
  three_way:
    description:
      - Passes C(--three-way) to the program, which it then must know; with a
        C(confmerge) that has no such option the task fails with its usage
        message. Nothing is passed when false.
    type: bool
    default: false
notes:
  - Supports check mode (the program's C(-n), which changes nothing) and diff
    mode (one before/after pair per output that changes; in check mode the
    after side is the preview's diff applied to the file as it is).
  - Needs C(confmerge) on the managed host's C(PATH).
seealso:
  - name: confmerge manual
    description: C(man confmerge) on a host that has it installed.
'''

EXAMPLES = r'''
- name: Carry the user's settings over after the environment's setup ran
  confmerge:
    path: /srv/dos/kiosk1

- name: Give up a step that fails where the failure allows it, and go on
  confmerge:
    path: "{{ dos_folder }}"
    answer: default
  environment:
    XDG_STATE_HOME: /var/lib/kiosk-state

- name: See what would change, without changing anything
  confmerge:
    path: /srv/dos/kiosk1
  check_mode: true
  diff: true
'''

RETURN = r'''
changed:
  description: Whether an output was created or its bytes changed (in check mode, would be).
  returned: always
  type: bool
outputs:
  description: What the run did to each output, C(created), C(replaced) or C(unchanged).
  returned: when the program ran
  type: dict
  sample: {"CONFIG.TXT": "replaced", "CONFIG_C.TXT": "created", "AUTOEXEC.TXT": "unchanged"}
config:
  description:
    - The settings carried over and not carried over, with the reasons,
      as C(confmerge -v) tells them (the keys are in the manual); null when
      C(CONFIG.TXT) was not rebuilt.
  returned: when the program ran
  type: dict
autoexec:
  description: What the start-up script kept of the old one, as C(confmerge -v) tells it; null when it was not rebuilt.
  returned: when the program ran
  type: dict
failures:
  description:
    - Each failure the run met, with C(message), C(subsystem), C(subcode),
      C(dos_error), C(file), C(called_from) (innermost routine first) and the
      C(answer) taken.
  returned: when the program ran
  type: list
  elements: dict
status:
  description: The program's exit status.
  returned: always
  type: int
stderr:
  description: What the program wrote on standard error.
  returned: always
  type: str
'''

import base64
import json
import os

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes, to_native, to_text

OUTPUTS = ('CONFIG.TXT', 'CONFIG_C.TXT', 'AUTOEXEC.TXT')


class DiffMismatch(Exception):
    """The file is not the one the preview's diff was made from."""


def exact(obj, key):
    """The exact bytes of a text value of the result (json_line.h)."""
    if key + '_base64' in obj:
        return base64.b64decode(obj[key + '_base64'])
    return to_bytes(obj[key], errors='surrogate_or_strict')


def split_lines(data):
    """The lines of `data`, each with its line end, as the diff counts them."""
    lines = data.split(b'\n')
    last = lines.pop()
    lines = [line + b'\n' for line in lines]
    if last:
        lines.append(last)
    return lines


def apply_hunks(before, hunks):
    """What the preview's hunks make of the file `before` (bytes)."""
    lines = split_lines(before)
    after = []
    taken = 0
    for hunk in hunks:
        start = hunk['old_start']
        first = start if hunk['old_lines'] == 0 else start - 1
        if first < taken or first > len(lines):
            raise DiffMismatch()
        after.extend(lines[taken:first])
        taken = first
        for line in hunk['lines']:
            text = exact(line, 'text')
            if line['op'] != '+':
                if taken >= len(lines) or lines[taken] != text:
                    raise DiffMismatch()
                taken += 1
            if line['op'] != '-':
                after.append(text)
    after.extend(lines[taken:])
    return b''.join(after)


def output_names(folder):
    """The folder's outputs by their names in OUTPUTS, spelled as on disk."""
    names = {}
    try:
        entries = os.listdir(to_bytes(folder))
    except OSError:
        return names
    for entry in entries:
        upper = to_text(entry, errors='surrogate_or_strict').upper()
        if upper in OUTPUTS:
            names[upper] = entry
    return names


def read_bytes(folder, entry):
    """The file's bytes, or None when it is not there."""
    try:
        with open(os.path.join(to_bytes(folder), entry), 'rb') as f:
            return f.read()
    except (IOError, OSError):
        return None


def read_outputs(folder):
    names = output_names(folder)
    return dict((o, read_bytes(folder, names[o]) if o in names else None) for o in OUTPUTS)


def diff_entry(folder, output, before, after):
    shown = os.path.join(folder, output)
    return {
        'before': to_text(before or b'', errors='replace'),
        'after': to_text(after or b'', errors='replace'),
        'before_header': shown if before is not None else '/dev/null',
        'after_header': shown,
    }


def preview_diff(folder, result, before):
    """The preview's diff of each output, applied to the file as it is."""
    entries = []
    for entry in result.get('diff', []):
        name = to_text(exact(entry, 'file'), errors='surrogate_or_strict').upper()
        if name not in OUTPUTS:
            continue
        now = None if entry['created'] else before.get(name)
        if not entry['created'] and now is None:
            raise DiffMismatch()
        entries.append(diff_entry(folder, name, now, apply_hunks(now or b'', entry['hunks'])))
    return entries


def run_diff(folder, result, before):
    """Each output the run created or replaced, as it was and as it is."""
    after = read_outputs(folder)
    return [diff_entry(folder, o, before[o], after[o])
            for o in OUTPUTS if result['outputs'].get(o, 'unchanged') != 'unchanged']


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type='path', required=True),
            answer=dict(type='str', choices=['quit', 'default', 'retry'], default='quit'),
            three_way=dict(type='bool', default=False),
        ),
        supports_check_mode=True,
    )
    folder = module.params['path']
    program = module.get_bin_path('confmerge', required=True)

    command = [program, '--json', '--answer=' + module.params['answer']]
    if module.params['three_way']:
        command.append('--three-way')
    if module.check_mode:
        command.append('-n')
    command.extend(['--', folder])

    before = read_outputs(folder) if module._diff else None
    rc, out, err = module.run_command(command, encoding=None)
    stderr = to_text(err, errors='replace')
    line = out.split(b'\n', 1)[0]
    try:
        result = json.loads(to_text(line, errors='surrogate_or_strict'))
    except ValueError:
        message = stderr.strip() or 'confmerge gave no result (exit status %d)' % rc
        module.fail_json(msg=message, status=rc, stderr=stderr, changed=False)

    facts = dict(
        changed=bool(result['changed']),
        outputs=result['outputs'],
        config=result['config'],
        autoexec=result['autoexec'],
        failures=result['failures'],
        status=rc,
        stderr=stderr,
    )
    if rc != 0:
        module.fail_json(msg=result.get('error') or stderr.strip() or 'confmerge failed', **facts)

    if module._diff:
        try:
            if module.check_mode:
                facts['diff'] = preview_diff(folder, result, before)
            else:
                facts['diff'] = run_diff(folder, result, before)
        except DiffMismatch:
            module.warn('%s changed while its preview was made; no diff is shown'
                        % to_native(folder))
    module.exit_json(**facts)


if __name__ == '__main__':
    main()
