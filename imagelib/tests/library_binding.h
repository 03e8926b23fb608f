/* The library's exports bound by name, as the GUI binds them (tests/library_binding.c). */
#ifndef PAV_LIBRARY_BINDING_H
#define PAV_LIBRARY_BINDING_H

#include "imagelib/pavimagelib.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pav_library {
  void* handle;
  int32_t (*FreeProcessBuff)(void*);
  int32_t (*Process)(void*, void*, uint8_t**, int32_t*);
  int32_t (*save_page)(const char16_t*, int32_t, const char16_t*);
  int32_t (*get_info)(const char16_t*, int32_t*, int32_t*, int32_t*);
  int32_t (*edit_file_new)(uint8_t**, int32_t*, const char16_t*, int32_t, int32_t, const char16_t*, const char16_t*);
  int32_t (*edit_file)(const uint8_t*, uint8_t**, int32_t*, const char16_t*, int32_t, int32_t, const char16_t*);
  int32_t (*resize_and_set_bmp)(const uint8_t*, uint8_t**, int32_t*, int32_t, int32_t);
  int32_t (*read_file)(const char16_t*, int32_t, uint8_t**, int32_t*);
  int32_t (*edit_file_stylize)(uint8_t**, int32_t*, const char16_t*);
  int32_t (*set_bmp_stylize)(void);
  int32_t (*stop)(void);
  int32_t (*set_bmp)(const uint8_t*, int32_t);
  void (*create_bmp)(void);
  void (*set_bmp_size)(int32_t, int32_t);
  void (*get_bmp_size)(int32_t*, int32_t*);
  void (*free_bmp)(void);
};

/* Loads the library at `path` and binds every export: 0, or the number of names not found
 * (-1 when the library does not load). */
int pav_library_open(const char* path, struct pav_library* lib);
void pav_library_close(struct pav_library* lib);

/* The GUI's preview call: buffer and size cleared first, a null buffer after it is failure. */
int32_t pav_preview_edit(const struct pav_library* lib, const char16_t* actions, int32_t a, int32_t b,
                         uint8_t** buf, int32_t* size);

#ifdef __cplusplus
}
#endif

#endif
