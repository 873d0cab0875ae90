#!/usr/bin/env python3
"""The Ansible module (contrib/ansible) under the real engine.

  ansible_module_test.py doc SOURCE_DIR
      ansible-doc renders the module's documentation, and the example
      playbook passes ansible-playbook's syntax check.
  ansible_module_test.py hunks SOURCE_DIR CONFMERGE
      the module's reading of the preview's JSON diff gives, byte for byte,
      what the program writes, over text that is not UTF-8 and odd line ends.
  ansible_module_test.py playbook SOURCE_DIR CONFMERGE
      ansible-playbook, local connection, forks 2, over an inventory of
      several hosts, each with its own environment folder and state folder
      (all generated): --check --diff changes nothing and shows each host's
      diff, whose after side is what a direct run writes; a real pass
      changes each host and writes what a direct run writes; a second pass
      changes nothing; a host whose folder is read-only, and one whose
      folder another run holds, fail alone with the program's message.

Exits 77 (skipped) when ansible-playbook is not installed.
"""

import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
OUTPUTS = ('CONFIG.TXT', 'CONFIG_C.TXT', 'AUTOEXEC.TXT')
GOOD_HOSTS = ['kiosk%d' % i for i in range(1, 5)]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAILED: ' + what, file=sys.stderr)


def need(program):
    if shutil.which(program) is None:
        print('SKIPPED: %s is not installed (scripts/deps.sh installs ansible-core '
              'with the test packages)' % program)
        sys.exit(SKIPPED)


def ansible_env(work, source, bin_dir):
    env = dict(os.environ)
    env.update({
        'HOME': work,  # ansible keeps its temporary files under ~/.ansible
        'ANSIBLE_CONFIG': os.path.join(work, 'no-such.cfg'),
        'ANSIBLE_LIBRARY': os.path.join(source, 'contrib', 'ansible'),
        'ANSIBLE_NOCOLOR': '1',
        'ANSIBLE_FORCE_COLOR': '0',
        'ANSIBLE_PYTHON_INTERPRETER': sys.executable,
        'ANSIBLE_LOCALHOST_WARNING': '0',
        'PATH': bin_dir + os.pathsep + env.get('PATH', '/usr/bin:/bin'),
    })
    return env


def files_of(folder):
    return {name: open(os.path.join(folder, name), 'rb').read()
            for name in sorted(os.listdir(folder))
            if os.path.isfile(os.path.join(folder, name))}


def outputs_of(folder):
    files = files_of(folder)
    return {o: files.get(o) for o in OUTPUTS}


def recap(out):
    """Each host's counts from the play recap: {host: {'ok': 1, ...}}."""
    counts = {}
    tail = out[out.rfind('PLAY RECAP'):]
    for host, fields in re.findall(r'^(\S+)\s+:\s+(ok=.*)$', tail, re.M):
        counts[host] = dict((k, int(v)) for k, v in re.findall(r'(\w+)=(\d+)', fields))
    return counts


def make_folder(source, path, variant):
    """The examples, with the old CONFIG.BAK's COLS made the host's own."""
    shutil.copytree(os.path.join(source, 'examples'), path)
    bak = os.path.join(path, 'CONFIG.BAK')
    data = open(bak, 'rb').read()
    assert b'COLS = 100' in data
    open(bak, 'wb').write(data.replace(b'COLS = 100', b'COLS = %d' % (100 + variant)))


def direct_run(confmerge, folder, work):
    """What a run of the program itself writes in a copy of `folder`."""
    copy = tempfile.mkdtemp(dir=work)
    os.rmdir(copy)
    shutil.copytree(folder, copy)
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(copy + '.state'))
    r = subprocess.run([confmerge, '--json', '--answer=quit', '--', copy], env=env,
                       stdin=subprocess.DEVNULL, capture_output=True)
    return r, outputs_of(copy)


PLAY = '''- hosts: all
  gather_facts: false
  environment:
    XDG_STATE_HOME: "{{ state_home }}"
  tasks:
    - name: merge
      confmerge:
        path: "{{ env_folder }}"
      register: merged
    - name: keep the result
      copy:
        content: "{{ merged | to_json }}"
        dest: "{{ result_file }}"
      check_mode: false
      diff: false
      changed_when: false
'''


class Fleet:
    def __init__(self, work, source, confmerge):
        self.work = work
        self.source = source
        self.confmerge = confmerge
        self.env = ansible_env(work, source, os.path.dirname(confmerge))
        self.play = os.path.join(work, 'play.yml')
        open(self.play, 'w').write(PLAY)
        self.hosts = []

    def folder(self, host):
        return os.path.join(self.work, 'envs', host)

    def result_file(self, host):
        return os.path.join(self.work, 'results', host + '.json')

    def add(self, host, variant):
        make_folder(self.source, self.folder(host), variant)
        os.makedirs(os.path.join(self.work, 'state', host))
        self.hosts.append(host)

    def inventory(self, hosts):
        path = os.path.join(self.work, 'hosts.ini')
        with open(path, 'w') as f:
            for host in hosts:
                f.write('%s ansible_connection=local env_folder=%s state_home=%s result_file=%s\n'
                        % (host, self.folder(host), os.path.join(self.work, 'state', host),
                           self.result_file(host)))
        return path

    def play_pass(self, hosts, *flags):
        shutil.rmtree(os.path.join(self.work, 'results'), ignore_errors=True)
        os.makedirs(os.path.join(self.work, 'results'))
        command = ['ansible-playbook', '-i', self.inventory(hosts), '-f', '2', self.play] + list(flags)
        r = subprocess.run(command, env=self.env, cwd=self.work, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
        results = {}
        for host in hosts:
            if os.path.exists(self.result_file(host)):
                results[host] = json.load(open(self.result_file(host)))
        return r, recap(r.stdout), results


def test_playbook(source, confmerge):
    need('ansible-playbook')
    work = tempfile.mkdtemp(prefix='confmerge-ansible-')
    mounted = None
    held = None
    try:
        fleet = Fleet(work, source, confmerge)
        for i, host in enumerate(GOOD_HOSTS):
            fleet.add(host, i)
        expected = {}
        for host in GOOD_HOSTS:
            r, expected[host] = direct_run(confmerge, fleet.folder(host), work)
            assert r.returncode == 0, r.stderr
        as_they_were = {h: files_of(fleet.folder(h)) for h in GOOD_HOSTS}

        # --check --diff: nothing changes; each host's diff is shown, and its
        # after side is what the direct run wrote.
        r, counts, results = fleet.play_pass(GOOD_HOSTS, '--check', '--diff')
        check(r.returncode == 0, 'check pass exits 0: %s%s' % (r.stdout, r.stderr))
        for i, host in enumerate(GOOD_HOSTS):
            folder = fleet.folder(host)
            check(files_of(folder) == as_they_were[host], host + ': check mode changed nothing')
            check(counts.get(host, {}).get('changed') == 1, host + ': check pass reports changed')
            check('+++ after: %s/CONFIG.TXT' % folder in r.stdout, host + ': CONFIG.TXT diff shown')
            check('+COLS = %d' % (100 + i) in r.stdout, host + ': its own setting in the diff')
            diff = results.get(host, {}).get('diff', [])
            after = {os.path.basename(d['after_header']): d['after'] for d in diff}
            want = {o: v.decode('utf-8', 'replace') for o, v in expected[host].items()}
            check(after == want, host + ': the diff\'s after sides are the direct run\'s outputs')
        check(not os.listdir(os.path.join(work, 'state', GOOD_HOSTS[0])),
              'check mode keeps no backups')

        # A real pass: changed everywhere, the direct run's bytes, backups
        # in each host's own state folder; its diff is what was written.
        r, counts, results = fleet.play_pass(GOOD_HOSTS, '--diff')
        check(r.returncode == 0, 'real pass exits 0: %s%s' % (r.stdout, r.stderr))
        for host in GOOD_HOSTS:
            check(counts.get(host, {}).get('changed') == 1, host + ': real pass reports changed')
            check(outputs_of(fleet.folder(host)) == expected[host],
                  host + ': writes what a direct run writes')
            check(results.get(host, {}).get('outputs', {}).get('CONFIG_C.TXT') == 'created',
                  host + ': CONFIG_C.TXT told created')
            diff = results.get(host, {}).get('diff', [])
            after = {os.path.basename(d['after_header']): d['after'] for d in diff}
            want = {o: v.decode('utf-8', 'replace') for o, v in expected[host].items()}
            check(after == want, host + ': the real pass\'s diff shows what it wrote')
            created = [d['before_header'] for d in diff if d['before'] == '']
            check(created == ['/dev/null'], host + ': the created output comes from /dev/null')
            check(os.listdir(os.path.join(work, 'state', host)) != [],
                  host + ': backups kept in its own state folder')

        # A second pass: nothing to do anywhere.
        r, counts, results = fleet.play_pass(GOOD_HOSTS)
        check(r.returncode == 0, 'second pass exits 0')
        for host in GOOD_HOSTS:
            check(counts.get(host, {}).get('changed') == 0, host + ': second pass changed=0')
            check(counts.get(host, {}).get('failed') == 0, host + ': second pass failed=0')

        # Faults: a read-only folder and a folder another run holds fail
        # alone, with the program's message; the others go on.
        fleet.add('readonly', 10)
        fleet.add('held', 11)
        fleet.add('fresh', 12)
        reason = make_read_only(fleet.folder('readonly'))
        if reason is None:
            mounted = fleet.folder('readonly')
        faulty = ['held'] + (['readonly'] if reason in (None, 'chmod') else [])
        if reason not in (None, 'chmod'):
            print('NOTE: the read-only host is left out: ' + reason)
        held = os.open(fleet.folder('held'), os.O_RDONLY)
        fcntl.flock(held, fcntl.LOCK_EX)
        messages = {}
        for host in faulty:
            d, _ = direct_run_in_place(confmerge, fleet.folder(host), work)
            messages[host] = json.loads(d.stdout.splitlines()[0])['error']
            check(d.returncode == 1 and messages[host], host + ': the direct run fails')
        all_hosts = GOOD_HOSTS + faulty + ['fresh']
        before = {h: files_of(fleet.folder(h)) for h in faulty}
        r, counts, results = fleet.play_pass(all_hosts)
        check(r.returncode == 2, 'a failed host makes ansible-playbook exit 2')
        for host in faulty:
            check(counts.get(host, {}).get('failed') == 1, host + ': fails')
            check(messages[host] in r.stdout, host + ': its message is shown: ' + messages[host])
            check(files_of(fleet.folder(host)) == before[host], host + ': left as it was')
        for host in GOOD_HOSTS:
            check(counts.get(host, {}).get('failed') == 0 and counts[host].get('changed') == 0,
                  host + ': unaffected by the others\' faults')
        check(counts.get('fresh', {}).get('failed') == 0 and counts['fresh'].get('changed') == 1,
              'fresh host merged beside the faulty ones')
    finally:
        if held is not None:
            os.close(held)
        if mounted:
            subprocess.run(['umount', mounted])
        shutil.rmtree(work, ignore_errors=True)


def direct_run_in_place(confmerge, folder, work):
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, 'direct-state'))
    r = subprocess.run([confmerge, '--json', '--answer=quit', '--', folder], env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return r, None


def make_read_only(folder):
    """None: a read-only file system holds the folder; 'chmod': the folder
    has no write permission (enough for a user who is not root); else why
    neither could be made."""
    if os.geteuid() != 0:
        os.chmod(folder, 0o555)
        return 'chmod'
    # Root writes into any folder: the files go onto a tmpfs mounted
    # read-only over it.
    files = files_of(folder)
    if subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', folder],
                      capture_output=True).returncode != 0:
        return 'no tmpfs could be mounted'
    for name, data in files.items():
        open(os.path.join(folder, name), 'wb').write(data)
    if subprocess.run(['mount', '-o', 'remount,ro', folder], capture_output=True).returncode != 0:
        subprocess.run(['umount', folder])
        return 'the tmpfs could not be made read-only'
    return None


def test_hunks(source, confmerge):
    """The module's reading of the preview's JSON diff, against the program:
    lines that are not UTF-8, line ends of every kind, a last line without
    an end, and an output created; and a file changed since the preview is
    told, not patched."""
    sys.path.insert(0, os.path.join(source, 'contrib', 'ansible'))
    try:
        import confmerge as module
    except ImportError as e:
        # ansible-core lives with the Python its programs start with.
        playbook = shutil.which('ansible-playbook')
        if playbook and 'CONFMERGE_TEST_REEXEC' not in os.environ:
            interpreter = open(playbook).readline()[2:].split()
            if interpreter and os.path.realpath(interpreter[0]) != os.path.realpath(sys.executable):
                os.environ['CONFMERGE_TEST_REEXEC'] = '1'
                os.execv(interpreter[0], interpreter + [os.path.abspath(__file__)] + sys.argv[1:])
        print('SKIPPED: the module cannot be loaded without ansible-core: %s' % e)
        sys.exit(SKIPPED)
    work = tempfile.mkdtemp(prefix='confmerge-hunks-')
    try:
        folder = os.path.join(work, 'env')
        make_folder(source, folder, 7)
        with open(os.path.join(folder, 'CONFIG.BAK'), 'ab') as f:
            f.write(b'rem \xe9t\xe9 \xc3\xa9t\xc3\xa9\r\nLINS = 40')
        with open(os.path.join(folder, 'CONFIG.TXT'), 'ab') as f:
            f.write(b'rem caf\xe9\nLINS = 24\rFONT = X')
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, 'state'))
        r = subprocess.run([confmerge, '--json', '-n', '--', folder], env=env,
                           stdin=subprocess.DEVNULL, capture_output=True)
        check(r.returncode == 0, 'the preview runs: %r' % r.stderr)
        result = json.loads(r.stdout.splitlines()[0])
        before = outputs_of(folder)
        _, after = direct_run(confmerge, folder, work)
        check(any('text_base64' in line for entry in result['diff'] for hunk in entry['hunks']
                  for line in hunk['lines']), 'the preview has lines that are not UTF-8')
        made = {}
        for entry in result['diff']:
            name = module.exact(entry, 'file').decode()
            made[name] = module.apply_hunks(b'' if entry['created'] else before[name],
                                            entry['hunks'])
        check(made == {o: v for o, v in after.items() if v != before[o]},
              'the hunks applied give the run\'s bytes')
        check(before['CONFIG_C.TXT'] is None and 'CONFIG_C.TXT' in made, 'an output created')
        shown = module.preview_diff(folder, result, before)
        check([d['after'] for d in shown] == [made[o].decode('utf-8', 'replace')
                                              for o in module.OUTPUTS if o in made],
              'the diff mode\'s after sides, in display form')
        edited = dict(before, **{'CONFIG.TXT': before['CONFIG.TXT'].replace(b'COLS', b'ROWS')})
        try:
            module.preview_diff(folder, result, edited)
            check(False, 'a file changed since the preview is told')
        except module.DiffMismatch:
            pass
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_doc(source):
    need('ansible-doc')
    library = os.path.join(source, 'contrib', 'ansible')
    env = dict(os.environ, ANSIBLE_NOCOLOR='1', HOME=tempfile.mkdtemp(prefix='confmerge-doc-'),
               ANSIBLE_LIBRARY=library)
    try:
        r = subprocess.run(['ansible-doc', '-M', library, 'confmerge'], env=env,
                           capture_output=True, text=True)
        check(r.returncode == 0, 'ansible-doc renders the module: ' + r.stderr)
        for part in ('confmerge', 'OPTIONS', 'path', 'answer', 'three_way', 'EXAMPLES',
                     'RETURN VALUES', 'failures', 'check_mode: true'):
            check(part in r.stdout, 'ansible-doc shows ' + part)
        check('WARNING' not in r.stderr, 'ansible-doc warns of nothing: ' + r.stderr)
        play = os.path.join(library, 'playbook.yml')
        r = subprocess.run(['ansible-playbook', '--syntax-check', '-i', 'localhost,', play],
                           env=env, capture_output=True, text=True)
        check(r.returncode == 0, 'the example playbook is well formed: ' + r.stdout + r.stderr)
    finally:
        shutil.rmtree(env['HOME'], ignore_errors=True)


def main():
    if sys.argv[1] == 'doc':
        test_doc(sys.argv[2])
    elif sys.argv[1] == 'hunks':
        test_hunks(sys.argv[2], sys.argv[3])
    else:
        test_playbook(sys.argv[2], sys.argv[3])
    if failures:
        print('%d check(s) failed' % len(failures), file=sys.stderr)
        sys.exit(1)
    print('all checks passed')


if __name__ == '__main__':
    main()
