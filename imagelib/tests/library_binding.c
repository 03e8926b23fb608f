/* Strict C11: shows that pavimagelib.h is plain C and that the exports bind by name. */
#include "library_binding.h"

#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

#define BIND(name)                                             \
  do {                                                         \
    void* sym = dlsym(lib->handle, #name);                     \
    if (sym) memcpy(&lib->name, &sym, sizeof sym);             \
    else ++missing;                                            \
  } while (0)

int pav_library_open(const char* path, struct pav_library* lib) {
  int missing = 0;
  memset(lib, 0, sizeof *lib);
  /* Kept mapped after dlclose, as the GUI loads it: the libraries it brings in (libheif's
     decoders) keep process-wide state that must not be unmapped under them. */
  lib->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib->handle) return -1;
  BIND(FreeProcessBuff);
  BIND(Process);
  BIND(save_page);
  BIND(get_info);
  BIND(edit_file_new);
  BIND(edit_file);
  BIND(resize_and_set_bmp);
  BIND(read_file);
  BIND(edit_file_stylize);
  BIND(set_bmp_stylize);
  BIND(stop);
  BIND(set_bmp);
  BIND(create_bmp);
  BIND(set_bmp_size);
  BIND(get_bmp_size);
  BIND(free_bmp);
  return missing;
}

void pav_library_close(struct pav_library* lib) {
  if (lib->handle) dlclose(lib->handle);
  memset(lib, 0, sizeof *lib);
}

int32_t pav_preview_edit(const struct pav_library* lib, const char16_t* actions, int32_t a, int32_t b,
                         uint8_t** buf, int32_t* size) {
  static const char16_t no_text[] = u"";
  *buf = NULL;
  *size = 0;
  return lib->edit_file_new(buf, size, actions, a, b, no_text, no_text);
}
