// The bounded string is header-only; this unit keeps the library non-empty.
#include "textnum/short_string.h"
