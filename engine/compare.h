// The comparisons and string operations of which conditions are made.
//
// Text is bytes: no collation, no case folding but where asked (and then the
// 26 ASCII letters only), no trimming. Functions take views, so that a test
// on a 999-byte field reads only the bytes it needs.
#pragma once

#include <string>
#include <string_view>

namespace confmerge {

// Loose equality (a = b): b is empty, or a begins with b.
bool loose_eq(std::string_view a, std::string_view b);
// Exact equality (a == b): same length, same bytes.
bool exact_eq(std::string_view a, std::string_view b);
// Byte order (a < b): unsigned bytes, first difference decides, a proper
// prefix first.
bool byte_less(std::string_view a, std::string_view b);
// The substring test (a $ b): a is not empty and occurs in b.
bool occurs_in(std::string_view a, std::string_view b);
// The empty test: every byte is a blank, TAB, LF or CR (or there is none).
bool is_empty(std::string_view s);

// s with every blank (0x20) removed.
std::string remove_blanks(std::string_view s);
// The first n bytes of s with its blanks removed (at most n; reads only as
// far as needed).
std::string blank_free_left(std::string_view s, std::size_t n);
// s from its `start`th byte (counting from 1); "" beyond the end.
std::string_view from(std::string_view s, std::size_t start);
// The first min(n, size) bytes of s.
std::string_view left(std::string_view s, std::size_t n);
// a-z to A-Z; every other byte unchanged.
std::string upper(std::string_view s);
// Writes upper(blank_free_left(s, n)) into out (room for n bytes) without
// building strings; returns how many bytes it wrote.
std::size_t blank_free_upper_left(std::string_view s, char* out, std::size_t n);
// loose_eq(upper(remove_blanks(s)), prefix), stopping after prefix's length.
bool blank_free_upper_begins_with(std::string_view s, std::string_view prefix);
// loose_eq(upper(s), prefix) without building the upper-cased copy.
bool upper_begins_with(std::string_view s, std::string_view prefix);

}  // namespace confmerge
