// The string operation set: selection and the public entry points, each of
// which calls through the table in use.
#include "support/support_internal.h"

// Routes the public string operations through stringFunctions, a table of function pointers that
// is replaced as a whole here, so callers use the same entry points in either text mode. Until a
// selection is made, the table holds the single-byte forms it was initialised with. Selecting the
// double-byte forms does not load a configuration: they read runtimeConfig when they are called.
void selectStringFunctions(int32_t doubleByte) {
  stringFunctions = doubleByte ? support_detail::doubleByteForms : support_detail::singleByteForms;
}

char* txStrchr(const char* s, int code) { return stringFunctions.txStrchr(s, code); }
int txStricmp(const char* a, const char* b) { return stringFunctions.txStricmp(a, b); }
size_t txStrcspn(const char* s, const char* set) { return stringFunctions.txStrcspn(s, set); }
char* txStrlwr(char* s) { return stringFunctions.txStrlwr(s); }
char* txStrpbrk(const char* s, const char* set) { return stringFunctions.txStrpbrk(s, set); }
char* txStrrchr(const char* s, int code) { return stringFunctions.txStrrchr(s, code); }
size_t txStrspn(const char* s, const char* set) { return stringFunctions.txStrspn(s, set); }
// The two sets of forms keep separate saved positions, so a null s after a change of table does
// not continue the scan begun before it.
char* txStrtok(char* s, const char* delimiters) { return stringFunctions.txStrtok(s, delimiters); }
char* txStrupr(char* s) { return stringFunctions.txStrupr(s); }
int txIsalnum(int code) { return stringFunctions.txIsalnum(code); }
int txIsalpha(int code) { return stringFunctions.txIsalpha(code); }
int txIscntrl(int code) { return stringFunctions.txIscntrl(code); }
int txIsdigit(int code) { return stringFunctions.txIsdigit(code); }
int txIsgraph(int code) { return stringFunctions.txIsgraph(code); }
int txIslower(int code) { return stringFunctions.txIslower(code); }
int txIsprint(int code) { return stringFunctions.txIsprint(code); }
int txIspunct(int code) { return stringFunctions.txIspunct(code); }
int txIsspace(int code) { return stringFunctions.txIsspace(code); }
int txIsupper(int code) { return stringFunctions.txIsupper(code); }
int txIsxdigit(int code) { return stringFunctions.txIsxdigit(code); }
