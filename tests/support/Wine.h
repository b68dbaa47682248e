// Whether the tests run under Wine rather than on Windows or Linux: for the few places where
// Wine is known to behave otherwise than Windows, so a test can say so instead of failing.
#pragma once

bool RunningUnderWine();
