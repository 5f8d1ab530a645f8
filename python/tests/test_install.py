"""How the package finds its library, a library too old for it, and the
package installed by pip into a fresh venv, imported with nothing in the
environment."""

from __future__ import annotations

import ctypes.util
import os
import pydoc
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import LIBRARY, ROOT, SOURCE, VIRTUAL_LIBRARY

import ostrid

PROBE = "import ostrid; print(ostrid.LIBRARY); print(ostrid.encode_mode(1, 2000)[1].hex())"


def child(env, code=PROBE, python=sys.executable):
    return subprocess.run([str(python), "-c", code], capture_output=True, text=True, env=env, timeout=60)


def test_ostrid_library_names_the_file():
    result = child({"PYTHONPATH": str(SOURCE), "OSTRID_LIBRARY": str(VIRTUAL_LIBRARY)})
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[0] == str(VIRTUAL_LIBRARY)


@pytest.mark.parametrize("which", ["missing", "too old"])
def test_a_library_that_will_not_serve_is_a_clear_import_error(tmp_path, which):
    if which == "missing":
        path = str(tmp_path / "libOstridProgrammer.so.1")
        words = ["cannot load libOstridProgrammer", path]
    else:
        # A library without the ostrid_* interface, as one older than the
        # package is: only another library's functions.
        path = ctypes.util.find_library("hidapi-hidraw") or ""
        assert path
        words = ["no ostrid_* interface", "older than this package"]
    result = child({"PYTHONPATH": str(SOURCE), "OSTRID_LIBRARY": path})
    assert result.returncode == 1
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: ostrid: "), result.stderr
    for word in words:
        assert word in last


def test_the_copy_beside_the_package_comes_before_the_installed_one(tmp_path):
    shutil.copytree(SOURCE / "ostrid", tmp_path / "ostrid")
    shutil.copy2(LIBRARY, tmp_path / "ostrid" / "libOstridProgrammer.so.1")
    result = child({"PYTHONPATH": str(tmp_path)})
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[0] == str(tmp_path / "ostrid" / "libOstridProgrammer.so.1")


def test_the_version_is_the_projects():
    project = (ROOT / "CMakeLists.txt").read_text()
    version = re.search(r"project\(Ostrid_Timer VERSION ([0-9.]+)", project).group(1)
    assert ostrid.__version__ == version
    assert f'version = "{version}"' in (ROOT / "python" / "pyproject.toml").read_text()
    assert ostrid.library_version() == version


def test_help_tells_every_public_name():
    text = pydoc.render_doc(ostrid, renderer=pydoc.plaintext)
    for name in ostrid.__all__:
        assert name in text
        value = getattr(ostrid, name)
        if callable(value):
            assert value.__doc__, name
    assert "OSTRID_LIBRARY" in text and "fork" in text and "thread" in text.lower()


def test_pip_installs_the_source_tree_offline_into_a_fresh_venv(tmp_path):
    """python3 -m venv (no system packages), Debian's wheel of 'wheel' from
    /usr/share/python-wheels, then pip install --no-build-isolation."""
    venv = tmp_path / "venv"
    clean = {k: v for k, v in os.environ.items() if not k.startswith("PIP_")}
    subprocess.run(["/usr/bin/python3", "-m", "venv", str(venv)], check=True, env=clean, timeout=120)
    pip = [str(venv / "bin" / "python"), "-m", "pip", "install", "--no-index", "-q"]
    subprocess.run([*pip, "--find-links", "/usr/share/python-wheels", "wheel"], check=True, env=clean, timeout=120)
    built = subprocess.run([*pip, "--no-build-isolation", str(ROOT / "python")], capture_output=True, text=True,
                           env=clean, timeout=300, cwd=str(tmp_path))
    assert built.returncode == 0, built.stdout + built.stderr
    python = venv / "bin" / "python"
    where = "import importlib.util; print(importlib.util.find_spec('ostrid').submodule_search_locations[0])"
    installed = Path(child({}, where, python).stdout.strip() or tmp_path)
    assert installed.is_relative_to(venv)
    assert (installed / "py.typed").exists()

    # Nothing in the environment: the library is the installed one, or
    # without one a clear ImportError.
    bare = child({}, PROBE, python)
    if bare.returncode != 0:
        assert "ImportError: ostrid: cannot load libOstridProgrammer" in bare.stderr
    # With a copy beside the package, that one.
    shutil.copy2(LIBRARY, installed / "libOstridProgrammer.so.1")
    found = child({}, PROBE, python)
    assert found.returncode == 0, found.stderr
    assert found.stdout.splitlines() == [str(installed / "libOstridProgrammer.so.1"),
                                         ostrid.encode_mode(1, 2000)[1].hex()]


def test_on_windows_the_dll_is_looked_for_where_the_installer_put_it(monkeypatch, tmp_path):
    """The installer's key, as packaging/windows writes it, names the folder
    (read in the 32-bit view the 32-bit installer writes to), and the DLL
    there comes before one on the PATH. No Windows here: winreg is a
    stand-in answering for that key alone."""
    from ostrid import _library

    template = (ROOT / "packaging" / "windows" / "NSIS.template.in").read_text()
    project = (ROOT / "CMakeLists.txt").read_text()
    vendor = re.search(r'set\(OSTRID_VENDOR "([^"]+)"\)', project).group(1)
    product = re.search(r'set\(OSTRID_PRODUCT_NAME "([^"]+)"\)', project).group(1)
    assert r'!define VENDOR_KEY "Software\@CPACK_PACKAGE_VENDOR@"' in template
    assert r'WriteRegStr HKLM "${PRODUCT_KEY}" "" "$INSTDIR"' in template
    key = f"Software\\{vendor}\\{product}"
    folder = str(tmp_path / "Ostrid Timer")

    class Key:
        def __enter__(self):
            return self

        def __exit__(self, *exc):
            return False

    class Winreg:
        HKEY_LOCAL_MACHINE, KEY_READ, KEY_WOW64_32KEY, KEY_WOW64_64KEY = 1, 0x20019, 0x200, 0x100
        opened = []

        @classmethod
        def OpenKey(cls, root, sub, reserved, access):
            cls.opened.append((root, sub, access))
            if root != cls.HKEY_LOCAL_MACHINE or sub != key or not access & cls.KEY_WOW64_32KEY:
                raise OSError("no such key")
            return Key()

        @staticmethod
        def QueryValueEx(handle, name):
            assert name == ""
            return folder, 1

    monkeypatch.setitem(sys.modules, "winreg", Winreg)
    monkeypatch.setattr(_library, "WINDOWS", True)
    monkeypatch.setattr(_library, "LIBRARY_NAME", "OstridProgrammer.dll")
    monkeypatch.delenv("OSTRID_LIBRARY", raising=False)
    monkeypatch.setattr(ctypes.util, "find_library", lambda name: "C:\\on\\the\\PATH\\OstridProgrammer.dll")
    candidates = _library._candidates()
    assert [c[0] for c in candidates] == [os.path.join(folder, "OstridProgrammer.dll"),
                                          "C:\\on\\the\\PATH\\OstridProgrammer.dll"]
    assert Winreg.opened[0][1] == key
