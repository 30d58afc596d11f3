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

/* The version macros are there and are numbers to the C preprocessor (any other token in an
 * #if is an error). */
#if !defined(VEXOCRYPT_VERSION_MAJOR) || !defined(VEXOCRYPT_VERSION_MINOR) || !defined(VEXOCRYPT_VERSION_PATCH)
#error "the version macros are missing"
#elif VEXOCRYPT_VERSION_MAJOR * 1000000 + VEXOCRYPT_VERSION_MINOR * 1000 + VEXOCRYPT_VERSION_PATCH < 0
#error "the version macros are not numbers"
#endif

/* The configuration strings' limit is a number to the preprocessor too, 2^31 - 1. */
#if !defined(VEXO_CFG_MAX_SIZE) || VEXO_CFG_MAX_SIZE != 2147483647
#error "VEXO_CFG_MAX_SIZE is not 2^31 - 1"
#endif
