#!/usr/bin/env bash
# Prints the start-up benchmark's figures side by side with MiniBrowser.
# Usage: bench/startup/run.sh [--runs N]; see bench/run_variant.sh for the build.
exec bash "$(dirname "$0")/../run_variant.sh" startup "$@"
