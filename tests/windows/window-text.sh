# Reading a Windows program's window under Wine as a person would: brought up to date first,
# then read with OCR. Sourced by the Wine tests, which set WINDOW_ID (the X window) and
# ARTEFACT_DIR (where the pictures go).

# Wine 8's IDXGIOutput::WaitForVBlank is a stub, and JUCE 7.0.5 hands its
# repaints to Windows only on vertical blanks, so under Wine a window keeps
# showing its last painted state. Exposing it does not help (Wine redraws it
# from its own copy); minimising and restoring it makes Windows invalidate it,
# and the program then paints its current state, as a person would do to
# refresh a stale window.
refresh_window() {
    [ -n "$WINDOW_ID" ] || return 0
    timeout 10 xdotool windowminimize --sync "$WINDOW_ID" >/dev/null 2>&1 || true
    timeout 10 xdotool windowactivate --sync "$WINDOW_ID" >/dev/null 2>&1 || true
    sleep 0.5
}

# screenshot <name> : the whole screen, kept as an artefact
screenshot() {
    refresh_window
    timeout 20 import -window root "$ARTEFACT_DIR/$1.png"
}

# read_text [<width>x<height>+<x>+<y>] : OCR of WINDOW_ID, or of part of it.
# The program draws light text on dark ground, so the picture is inverted and
# enlarged for tesseract.
read_text() {
    local crop="${1:-}" shot="$ARTEFACT_DIR/.ocr.png" prepared="$ARTEFACT_DIR/.ocr-prepared.png"
    refresh_window
    timeout 20 import -window "$WINDOW_ID" "$shot" 2>/dev/null || return 0
    local crop_args=()
    [ -n "$crop" ] && crop_args=(-crop "$crop" +repage)
    convert "$shot" "${crop_args[@]}" -colorspace gray -negate -resize 300% "$prepared"
    # A button's caption is one line of text; anything taller is a block.
    local mode=()
    [[ "$crop" =~ ^[0-9]+x([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -le 40 ] && mode=(--psm 7)
    timeout 30 tesseract "$prepared" - "${mode[@]}" 2>/dev/null | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}
