// The program's version information, shown by --version and the About box, and compiled into the
// Windows version resource.
#pragma once

#define VANTREL_VERSION_TEXT "1.0.0.1"
#define VANTREL_VERSION_COMMAS "1, 0, 0, 1"
#define VANTREL_VERSION_NUMBERS 1, 0, 0, 1
#define VANTREL_FILE_DESCRIPTION "Vantrel MFC Application"
#define VANTREL_INTERNAL_NAME "Vantrel"
#define VANTREL_ORIGINAL_FILENAME "Vantrel.EXE"
#define VANTREL_PRODUCT_NAME "Vantrel Application"
#define VANTREL_LEGAL_NOTICE "Written by the Vantrel developers"
