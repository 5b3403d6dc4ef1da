#!/usr/bin/env bash
# Prints the blob benchmark's figures beside Chromium's own download.
# Usage: bench/blob/run.sh [--runs N] [--cases 16M,100M,1G,50x20M,data:200M,busy:4K,revoke:512M]
# [--browsers program,chromium]; see bench/run_variant.sh for the build.
exec bash "$(dirname "$0")/../run_variant.sh" blob "$@"
