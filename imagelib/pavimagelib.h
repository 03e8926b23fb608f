/* pavimagelib: the preview library of Pictavo, bound by name (dlopen/dlsym).
 *
 * Plain C. Every result is 0 (S_OK) or (int32_t)0x8000FFFF (E_UNEXPECTED); no C++ exception
 * leaves the library. Texts are zero-terminated UTF-16 (char16_t) strings; a null text is empty.
 * Image buffers handed out (uncompressed BMP files, or JPEG files of quality 90 when a side
 * reaches 5000 pixels) belong to the caller until given back with FreeProcessBuff, and only
 * that way. Callers set every out buffer to NULL and its size to 0 before a call and take a
 * NULL buffer after it as failure.
 *
 * The library keeps one preview base per process (the working bitmap, and a 162 x 162 copy for
 * the stylize thumbnails). Calls that use them wait for each other; stop() never waits. */
#ifndef PAVIMAGELIB_H
#define PAVIMAGELIB_H

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#include <uchar.h>
#endif

#define PAV_S_OK ((int32_t)0)
#define PAV_E_UNEXPECTED ((int32_t)0x8000FFFF)

/* Gives back a buffer the library handed out. NULL: S_OK. A pointer never handed out, or
 * given back already: E_UNEXPECTED, and nothing is freed. */
int32_t FreeProcessBuff(void* Buf);
/* A 20-byte buffer holding 0, 1, ..., 19 (a check that the library answers). */
int32_t Process(void* Unused1, void* Unused2, uint8_t** Buf, int32_t* Size);
/* Saves page Index (from 0) of Src to Dst, format by Dst's extension, through a temporary
 * name: nothing is written for an empty page, and a failed save leaves no file at Dst. */
int32_t save_page(const char16_t* Src, int32_t Index, const char16_t* Dst);
/* Width, height and page count of a file (0, 0, 1 first; 0, 0 when no reader takes it). */
int32_t get_info(const char16_t* FileName, int32_t* Width, int32_t* Height, int32_t* Count);
/* Applies Actions (lines ended by a line feed; text after the last one is not a line) to a
 * copy of the working bitmap. Pixel-sized arguments are divided by A / B (1 unless both are
 * above 0). An empty TempDir is the per-user temporary folder. A failed line is skipped; a
 * failed edit gives Buf NULL with S_OK; without a working bitmap nothing is written. */
int32_t edit_file_new(uint8_t** Buf, int32_t* Size, const char16_t* Actions, int32_t A, int32_t B,
                      const char16_t* TempDir, const char16_t* SourceFile);
/* As edit_file_new on the image file Src of *Size bytes, with an empty source file; any error,
 * an undecodable Src included, gives E_UNEXPECTED. */
int32_t edit_file(const uint8_t* Src, uint8_t** Buf, int32_t* Size, const char16_t* Actions, int32_t A,
                  int32_t B, const char16_t* TempDir);
/* Decodes Buf (*Size bytes) into the working bitmap, reduces it to NewWidth x NewHeight
 * (nearest neighbour) and hands it back as a BMP. On any error: S_OK, outputs untouched. */
int32_t resize_and_set_bmp(const uint8_t* Buf, uint8_t** OutBuf, int32_t* Size, int32_t NewWidth,
                           int32_t NewHeight);
/* Page Index (from 0) of a file, format by its extension, as an image buffer. */
int32_t read_file(const char16_t* FileName, int32_t Index, uint8_t** Buf, int32_t* Size);
/* One action line on a copy of the stylize bitmap, handed back as a BMP. */
int32_t edit_file_stylize(uint8_t** Buf, int32_t* Size, const char16_t* Action);
/* The stylize bitmap := the working bitmap fitted into 162 x 162. */
int32_t set_bmp_stylize(void);
/* Ends a running edit before its next line, when that edit was started with A = B = 1. */
int32_t stop(void);
/* Decodes Buf (Size bytes) into the working bitmap. On any error: S_OK, nothing changed. */
int32_t set_bmp(const uint8_t* Buf, int32_t Size);
/* Creates the empty working and stylize bitmaps (once). */
void create_bmp(void);
/* Sets the working bitmap's size (creating it when missing). */
void set_bmp_size(int32_t W, int32_t H);
/* The working bitmap's size; -1, -1 without one. */
void get_bmp_size(int32_t* W, int32_t* H);
/* Releases the working and stylize bitmaps. */
void free_bmp(void);

#ifdef __cplusplus
}
#endif

#endif /* PAVIMAGELIB_H */
