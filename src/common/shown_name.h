// File names as the programs show them, to people and to tools alike: in
// UTF-8 always, and without losing a byte.
#pragma once

#include <string>
#include <string_view>

namespace histo {

// `name` (bytes, as the system gives them) as it is shown. A name that is
// valid UTF-8 without control characters stays as it is. Otherwise each
// byte that is not part of a valid UTF-8 character (a stray byte, a sequence
// cut short, an overlong form, an encoded surrogate) and each control byte
// (0x00-0x1F, 0x7F) is written "\xHH", two upper-case hex digits. A
// backslash of the name that would read as the start of an escape (followed
// by a backslash, by an escaped byte or by "x" and two hex digits) is
// doubled. Read back: "\\" is a backslash, "\xHH" the byte 0xHH, any other
// backslash itself. Two different names never show the same.
std::string ShownName(std::string_view name);

}  // namespace histo
