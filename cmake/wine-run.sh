#!/bin/sh
# Runs a Windows program under Wine, headless and without prompts.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=d;mshtml=d}"
exec wine "$@"
