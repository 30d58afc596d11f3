/* The header as a C compiler sees it: included first and alone, so it must stand on its own.
 * The test calls this C function to see the interface work from C as well. */
#include "vexocrypt.h"

#include <string.h>

int vexo_test_encrypt_cfg_from_c(const char* text, unsigned char* out, size_t out_capacity, size_t* out_size) {
    vexo_buffer output, message;
    const int result = vexo_encrypt_cfg(text, strlen(text), "key", 3, &output, &message);
    *out_size = output.size;
    if (output.data != NULL && output.size <= out_capacity) memcpy(out, output.data, output.size);
    vexo_buffer_free(&output);
    vexo_buffer_free(&message);
    return result;
}
