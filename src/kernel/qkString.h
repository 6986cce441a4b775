// Narrow and 16-bit wide string functions of the kernel (bounded forms always terminate).
#pragma once

#include <cstddef>
#include <cstdint>

size_t qkStrLen(const char* text);
size_t qkWStrLen(const char16_t* text);
char* qkStrCpy(char* dst, const char* src);
char16_t* qkWStrCpy(char16_t* dst, const char16_t* src);
// At most size - 1 bytes, always terminated; size 0 does nothing.
char* qkStrCopyN(char* dst, const char* src, size_t size);
// Up to count units, stopping after the terminator; dst[count - 1] is always 0; count 0 does nothing.
char16_t* qkWStrCopyN(char16_t* dst, const char16_t* src, size_t count);
// Appends into a buffer of size bytes; never writes past dst[size - 1], which is always 0.
char* qkStrCatN(char* dst, const char* src, size_t size);

const char* qkStrChr(const char* text, char c);
char* qkStrChr(char* text, char c);
const char* qkStrRChr(const char* text, char c);
char* qkStrRChr(char* text, char c);
// Last position of either a or b (the two path separators), or null.
const char* qkStrFindLastOf2(const char* text, char a, char b);
char* qkStrFindLastOf2(char* text, char a, char b);
const char* qkStrStr(const char* text, const char* sub);
char* qkStrStr(char* text, const char* sub);

// A-Z to a-z in place; other bytes unchanged.
char* qkStrLwr(char* text);
// Copies with A-Z folded: max < 0 the whole string, else at most max bytes (dst holds max + 1).
// Always terminates; returns the bytes copied.
int qkStrCopyLower(char* dst, const char* src, int max);

// count > 0 compares at most count bytes, count <= 0 the whole strings. Bytes compare as signed
// values (wide units as unsigned). Result -1, 0 or 1.
int qkStrNCmp(const char* a, const char* b, int count);
int qkStrNICmp(const char* a, const char* b, int count);
int qkWStrNCmp(const char16_t* a, const char16_t* b, int count);

// Widening zero-extends each byte; narrowing keeps each unit's low byte.
char16_t* qkNarrowToWide(char16_t* dst, const char* src);
char* qkWideToNarrow(char* dst, const char16_t* src);
// Bounded forms: dst[count - 1] is always 0; count 0 does nothing.
char16_t* qkNarrowToWideN(char16_t* dst, const char* src, size_t count);
char* qkWideToNarrowN(char* dst, const char16_t* src, size_t count);

// Narrow formatted print: size 0 gives -1; a cut text is terminated at dst[size - 1] and gives -1;
// otherwise the length.
int qkSnprintf(char* dst, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
