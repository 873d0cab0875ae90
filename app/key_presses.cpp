#include "app/key_presses.h"

#include <utility>

namespace confmerge {

namespace {

constexpr int kEsc = 0x1B;
// The eight-bit forms of Esc '[' and Esc 'O', from a terminal that sends
// C1 controls as single bytes. Inside a UTF-8 character (where 0x9B and
// 0x8F are continuation bytes) they are read as part of the character.
constexpr int kCsi = 0x9B;
constexpr int kSs3 = 0x8F;

// How long a terminal may take between the bytes of one key: they are
// written together, so anything slower is another key press.
constexpr int kSequenceWaitMs = 50;

// How soon after the key before it a key still belongs to the line a choice
// began. The keys of a word typed as the answer follow each other within a
// few tenths of a second (about a quarter of a second for an average typist,
// less for a fast one), while a single key press with nothing after it is
// taken once this much time has passed in silence: soon enough to read as
// an immediate answer, long enough that "quit" and Enter, typed at an
// ordinary pace, are taken whole rather than leaving "uit" for the shell.
constexpr int kLineGapMs = 400;

bool parameter(int b) {
  return b >= 0x30 && b <= 0x3F;
}
bool intermediate(int b) {
  return b >= 0x20 && b <= 0x2F;
}
// The final byte of a control sequence (and of an SS3 key).
bool control_final(int b) {
  return b >= 0x40 && b <= 0x7E;
}
// The final byte of an escape sequence that is not a control sequence.
bool escape_final(int b) {
  return b >= 0x30 && b <= 0x7E;
}
bool continuation(int b) {
  return b >= 0x80 && b <= 0xBF;
}

// The continuation bytes a UTF-8 lead byte announces; 0 for a byte that
// leads no character.
int continuations(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

}  // namespace

KeyPress KeyPresses::next() {
  const int b = next_byte();
  if (b == platform::kKeyInterrupted) return {KeyPress::Kind::Interrupted};
  if (b < 0) return {KeyPress::Kind::Ended};
  if (b == kEsc) {
    const int after = following();
    if (after == '[') return control_sequence();
    if (after == 'O') return single_shift();
    if (intermediate(after) || escape_final(after)) return escape_sequence(after);
    if (after == platform::kKeyInterrupted) return {KeyPress::Kind::Interrupted};
    // Nothing came at once, or a byte that starts no sequence (kept as the
    // next key, the end of the input included): the Esc key itself.
    if (after != kNone) pending_ = after;
    return {KeyPress::Kind::Esc};
  }
  if (b == kCsi) return control_sequence();
  if (b == kSs3) return single_shift();
  if (continuations(b) > 0) return character(b);
  return {KeyPress::Kind::Byte, b};
}

void KeyPresses::drop_rest_of_line() {
  if (!env_.keys_typed()) return;
  while (pending_ != kNone || env_.key_follows(kLineGapMs)) {
    const KeyPress key = next();
    if (key.kind == KeyPress::Kind::Ended || key.kind == KeyPress::Kind::Interrupted) return;
    if (key.kind == KeyPress::Kind::Byte && (key.byte == '\n' || key.byte == '\r')) return;
  }
}

// The key read ahead, else the next byte from the console.
int KeyPresses::next_byte() {
  if (pending_ == kNone) return env_.read_key();
  return std::exchange(pending_, kNone);
}

// The next byte of the key press being read; on a terminal only when it
// comes at once, kNone otherwise.
int KeyPresses::following() {
  if (!env_.key_follows(kSequenceWaitMs)) return kNone;
  return env_.read_key();
}

// After Esc '[' (or CSI): parameter bytes, intermediate bytes, the final
// byte. The Linux console's function keys F1-F5 are Esc '[' '[' and a
// letter.
KeyPress KeyPresses::control_sequence() {
  int b = following();
  if (b == '[') {
    b = following();
    return control_final(b) ? KeyPress{KeyPress::Kind::Sequence} : cut_short(b);
  }
  while (parameter(b)) b = following();
  while (intermediate(b)) b = following();
  return control_final(b) ? KeyPress{KeyPress::Kind::Sequence} : cut_short(b);
}

// After Esc 'O' (or SS3): parameter bytes (a modifier, as in Esc 'O' '5'
// 'D'), then the final byte.
KeyPress KeyPresses::single_shift() {
  int b = following();
  while (parameter(b)) b = following();
  return control_final(b) ? KeyPress{KeyPress::Kind::Sequence} : cut_short(b);
}

// After Esc and `first`: intermediate bytes, then the final byte (`first`
// may be the final byte itself).
KeyPress KeyPresses::escape_sequence(int first) {
  int b = first;
  while (intermediate(b)) b = following();
  return escape_final(b) ? KeyPress{KeyPress::Kind::Sequence} : cut_short(b);
}

// The continuation bytes of a UTF-8 character whose lead byte was read.
KeyPress KeyPresses::character(int lead) {
  for (int more = continuations(lead); more > 0; --more) {
    const int b = following();
    if (!continuation(b)) return cut_short(b);
  }
  return {KeyPress::Kind::Sequence};
}

// A sequence or character ended before it was whole: what was read of it
// is one key press, and `b` (a byte, the end of the input, a signal; or
// kNone when nothing came at once) comes next.
KeyPress KeyPresses::cut_short(int b) {
  if (b != kNone) pending_ = b;
  return {KeyPress::Kind::Sequence};
}

}  // namespace confmerge
