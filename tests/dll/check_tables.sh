#!/bin/sh
# check_tables.sh OBJDUMP VEXOCRYPTFILE_DLL BORLNDMM_DLL
# Reads the export and import tables of both DLLs with `objdump -p` and checks them:
#   VexoCryptFile.dll  directory name VexoCryptFile.dll, ordinal base 1, exactly the exports
#                      1 CommonDecryptFile, 2 CommonEncryptFile, 3 GetDecryptCfg,
#                      4 GetEncryptCfg; imports borlndmm.dll by @Borlndmm@SysGetMem$qqri only,
#                      otherwise Windows system DLLs only
#   borlndmm.dll       directory name borlndmm.dll, ordinal base 1, exactly the fifteen
#                      memory-manager exports and VexoHeapBlockCount, the first four at the
#                      ordinals they always had; Windows system DLLs only
set -u
export LC_ALL=C
objdump=$1 vexo=$2 mm=$3
status=0
fail() { echo "FAIL: $*"; status=1; }

. "$(dirname "$0")/pe_tables.sh"

for f in "$vexo" "$mm"; do
  [ -f "$f" ] || { echo "FAIL: $f missing"; exit 1; }
done

# VexoCryptFile.dll
[ "$(dir_name "$vexo")" = "VexoCryptFile.dll" ] || fail "export directory name is '$(dir_name "$vexo")'"
[ "$(ordinal_base "$vexo")" = "1" ] || fail "ordinal base is '$(ordinal_base "$vexo")'"
got=$(exports "$vexo" "$(ordinal_base "$vexo")" | sort -n)
want='1 CommonDecryptFile
2 CommonEncryptFile
3 GetDecryptCfg
4 GetEncryptCfg'
[ "$got" = "$want" ] || fail "VexoCryptFile.dll exports:
$got
want:
$want"
got=$(imports "$vexo" | awk 'tolower($1) == "borlndmm.dll" && $2 != "-" { print $2 }')
[ "$got" = '@Borlndmm@SysGetMem$qqri' ] || fail "imports from borlndmm.dll: '$got', want @Borlndmm@SysGetMem\$qqri only"
imports "$vexo" | awk '{ print tolower($1) }' | grep -qx 'borlndmm.dll' || fail "borlndmm.dll is not imported"
check_system_imports "$vexo" borlndmm.dll

# borlndmm.dll
[ "$(dir_name "$mm")" = "borlndmm.dll" ] || fail "borlndmm.dll export directory name is '$(dir_name "$mm")'"
[ "$(ordinal_base "$mm")" = "1" ] || fail "borlndmm.dll ordinal base is '$(ordinal_base "$mm")'"
got=$(exports "$mm" "$(ordinal_base "$mm")" | sort -n)
want='1 @Borlndmm@SysFreeMem$qqrpv
2 @Borlndmm@SysGetMem$qqri
3 @Borlndmm@SysReallocMem$qqrpvi
4 VexoHeapBlockCount
5 @Borlndmm@SysAllocMem$qqri
6 @Borlndmm@SysRegisterExpectedMemoryLeak$qqrpi
7 @Borlndmm@SysUnregisterExpectedMemoryLeak$qqrpi
8 @Borlndmm@HeapAddRef$qqrv
9 @Borlndmm@HeapRelease$qqrv
10 GetMemory
11 FreeMemory
12 ReallocMemory
13 GetHeapStatus
14 GetAllocMemCount
15 GetAllocMemSize
16 DumpBlocks'
[ "$got" = "$want" ] || fail "borlndmm.dll exports:
$got
want:
$want"
check_system_imports "$mm" ""

[ $status -eq 0 ] && echo "export and import tables as required"
exit $status
