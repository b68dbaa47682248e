// Reading a number out of typed text the way the C library's atof reads a decimal number, but
// with a point as the separator in every locale and without atof's hexadecimal, "inf" and "nan".
#pragma once

// Leading blanks, an optional sign, digits with an optional point, an optional exponent; reading
// stops at the first character that does not fit. Text without such a number reads as 0; a
// number beyond the double range reads as an infinity of its sign.
double ReadDecimalLikeAtof(const char* text);
