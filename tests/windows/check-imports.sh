#!/usr/bin/env bash
# Checks that a built Windows executable imports only DLLs that come with
# Windows itself: the C++ runtime, winpthreads, zlib, libpng, libjpeg and
# hidapi must all be linked in statically. With --hidapi-exports it also
# checks that the export table holds the hidapi functions, and nothing else.
#
#   check-imports.sh <exe> [--hidapi-exports]
set -euo pipefail

exe="$1"
expect_hidapi_exports="${2:-}"
[ -f "$exe" ] || { echo "FAIL: $exe does not exist" >&2; exit 1; }

# DLLs that every Windows installation has in its system directory.
windows_dlls="advapi32 bcrypt cfgmgr32 comctl32 comdlg32 crypt32 d2d1 d3d11 dwmapi dwrite dxgi gdi32 gdiplus
hid imm32 kernel32 msvcrt ntdll ole32 oleaut32 opengl32 rpcrt4 setupapi shell32 shlwapi user32 userenv
uxtheme version winhttp wininet winmm winspool.drv ws2_32 wsock32"

headers=$(x86_64-w64-mingw32-objdump -p "$exe")
imports=$(sed -n 's/^\s*DLL Name: *//p' <<<"$headers" | tr '[:upper:]' '[:lower:]' | sed 's/\.dll$//' | sort -u)
[ -n "$imports" ] || { echo "FAIL: no import table found in $exe" >&2; exit 1; }

foreign=()
for dll in $imports; do
    grep -qw -- "$dll" <<<"$windows_dlls" || foreign+=("$dll")
done
if [ ${#foreign[@]} -gt 0 ]; then
    echo "FAIL: $exe needs DLLs that Windows does not have: ${foreign[*]}" >&2
    exit 1
fi
echo "ok: imports only Windows DLLs: $(tr '\n' ' ' <<<"$imports")"

if [ "$expect_hidapi_exports" = "--hidapi-exports" ]; then
    exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{inside=1; next} inside && NF==0{exit} inside{print $NF}' <<<"$headers" | sort)
    for function in hid_init hid_exit hid_enumerate hid_free_enumeration hid_open hid_open_path hid_write \
        hid_read hid_read_timeout hid_set_nonblocking hid_send_feature_report hid_get_feature_report \
        hid_close hid_get_manufacturer_string hid_get_product_string hid_get_serial_number_string \
        hid_get_indexed_string hid_error; do
        grep -qx -- "$function" <<<"$exports" || { echo "FAIL: $function is not exported" >&2; exit 1; }
    done
    others=$(grep -v '^hid_' <<<"$exports" || true)
    [ -z "$others" ] || { echo "FAIL: exports beyond hidapi: $others" >&2; exit 1; }
    echo "ok: exports the hidapi functions ($(wc -l <<<"$exports") names)"
fi
