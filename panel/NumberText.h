// Reading a number out of typed text the way the C library's atof reads a decimal number, but
// with the same decimal separator in every locale (a point, or a comma as a user whose locale
// writes one types it) and without atof's hexadecimal, "inf" and "nan".
#pragma once

// Leading blanks, an optional sign, digits with an optional point or comma, an optional exponent;
// reading stops at the first character that does not fit. Text without such a number reads as 0;
// a number beyond the double range reads as an infinity of its sign.
double ReadDecimalLikeAtof(const char* text);
