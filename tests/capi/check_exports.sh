#!/bin/sh
# check_exports.sh NM OBJDUMP LIBRARY
# Reads the dynamic symbol table of libvexocrypt.so and checks that
#   - it defines exactly the functions of include/vexocrypt.h (and the version nodes VEXO_1.0,
#     VEXO_1.1 and VEXO_1.2), no symbol of the C++ core or of the C++ run time;
#   - each of them carries the symbol version of the table below;
#   - the SONAME is libvexocrypt.so.0.
set -u
export LC_ALL=C
nm=$1 objdump=$2 lib=$3
status=0
fail() { echo "FAIL: $*"; status=1; }
[ -f "$lib" ] || { echo "FAIL: $lib missing"; exit 1; }

# Each function with the version node it came in.
versions='VEXO_1.0 vexo_buffer_free
VEXO_1.0 vexo_decrypt_cfg
VEXO_1.0 vexo_decrypt_file
VEXO_1.0 vexo_encrypt_cfg
VEXO_1.0 vexo_encrypt_file
VEXO_1.0 vexo_last_error
VEXO_1.0 vexo_message_utf8
VEXO_1.0 vexo_result_string
VEXO_1.0 vexo_version
VEXO_1.1 vexo_decrypt_file_ex
VEXO_1.1 vexo_encrypt_file_ex
VEXO_1.2 vexo_check_cfg
VEXO_1.2 vexo_decrypt_bytes
VEXO_1.2 vexo_encrypt_bytes
VEXO_1.2 vexo_stream_finish
VEXO_1.2 vexo_stream_free
VEXO_1.2 vexo_stream_new
VEXO_1.2 vexo_stream_update'
want=$( (echo "$versions" | awk '{ print $1 }' | uniq; echo "$versions" | awk '{ print $2 }') | sort)

got=$("$nm" -D --defined-only "$lib" | awk '{ sub(/@.*/, "", $NF); print $NF }' | sort)
[ "$got" = "$want" ] || fail "defined dynamic symbols:
$got
want:
$want"

# objdump -T: "... section size version name"; the version stands before the name.
got=$("$objdump" -T "$lib" | awk '$NF ~ /^vexo_/ && $2 == "g" { print $(NF-1), $NF }' | sort)
want_versions=$(echo "$versions" | sort)
[ "$got" = "$want_versions" ] || fail "symbol versions:
$got
want:
$want_versions"

soname=$("$objdump" -p "$lib" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libvexocrypt.so.0" ] || fail "SONAME is '$soname', want libvexocrypt.so.0"

[ $status -eq 0 ] && echo "libvexocrypt.so exports the C interface only, as VEXO_1.0, VEXO_1.1 and VEXO_1.2, SONAME $soname"
exit $status
