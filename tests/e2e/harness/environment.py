"""A pinned, throw-away environment for one program run: its own HOME and XDG folders."""

import os
import shutil
import tempfile


class Environment:
    """Temporary HOME, XDG_DATA_HOME, XDG_CONFIG_HOME (with a user-dirs.dirs that names the
    download folder), XDG_CACHE_HOME and XDG_RUNTIME_DIR (0700), and settings that keep the desktop
    quiet and deterministic: GSETTINGS_BACKEND=memory, GTK_IM_MODULE=none, NO_AT_BRIDGE=1, LANG.

    The session bus is inherited (suites run under dbus-run-session). `vars` is the environment to
    hand to the program; change it before starting the program. cleanup() removes the folders.
    """

    def __init__(self, display=None, lang="C.UTF-8"):
        self.root = tempfile.mkdtemp(prefix="tolvex-e2e-")
        self.home = self._folder("home")
        self.data_home = self._folder("data")
        self.config_home = self._folder("config")
        self.cache_home = self._folder("cache")
        self.runtime_dir = self._folder("runtime", mode=0o700)
        self.downloads = self._folder("downloads")
        with open(os.path.join(self.config_home, "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')
        self.vars = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "GSETTINGS_BACKEND": "memory",
            "GTK_IM_MODULE": "none",
            "NO_AT_BRIDGE": "1",
            "LANG": lang,
        }
        if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
            self.vars["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        if display is not None:
            self.vars["DISPLAY"] = display.name

    def data_dir(self, product="Tolvex"):
        """The program's data directory: XDG_DATA_HOME joined with the product name."""
        return os.path.join(self.data_home, product)

    def install_fake_browser(self):
        """Makes a logging script the default handler of http, https and mailto addresses.

        Returns the log file; each address the program opens becomes one line of it.
        """
        log = os.path.join(self.root, "opened.log")
        script = os.path.join(self.root, "fake-browser")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
        os.chmod(script, 0o755)
        applications = self._folder(os.path.join("data", "applications"))
        kinds = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto"]
        with open(os.path.join(applications, "fake-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                    f"Exec={script} %u\nMimeType={';'.join(kinds)};\nNoDisplay=true\n")
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            f.writelines(f"{kind}=fake-browser.desktop\n" for kind in kinds)
        return log

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def _folder(self, name, mode=0o755):
        path = os.path.join(self.root, name)
        os.makedirs(path, mode=mode, exist_ok=True)
        os.chmod(path, mode)
        return path
