#pragma once

#include <cstdint>
#include <string>

/// The one integer syntax of the program (the number-of-ants edit, the direction edit
/// and the preset file): leading blanks, then either an optional "+" or "-" and decimal
/// digits within the signed 32-bit range, or a hexadecimal number after "$", "x", "X",
/// "0x" or "0X" (no sign) that fits in 32 bits and is read as a signed 32-bit pattern.
/// Nothing may follow. Returns false, leaving `value` alone, for anything else.
bool TryStrToInt(const std::string& text, int32_t& value);
