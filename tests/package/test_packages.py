#!/usr/bin/python3
"""Checks the Windows release packages of build/windows/dist.

  programs --stage DIR --version V        the staged programs are stripped and carry version V
  msi --msi FILE --stage DIR --version V  the installer's tables, and its files byte-equal to the staged ones
  zip --zip FILE --msi FILE --stage DIR   the portable zip holds exactly the staged files; the user guide has
                                          Windows line ends and names both packages, the notices their libraries
  install --msi FILE --older-msi FILE --stage DIR --version V --window-check EXE --wine-run SCRIPT --prefix DIR
                                          under Wine, in a fresh prefix of its own: upgrade, install again,
                                          refuse the downgrade, start, close, uninstall
"""
import argparse
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

SHIPPED = ["tarnwick.exe", "tarnwick-cli.exe", "common-providers.json", "README.txt", "THIRD-PARTY-NOTICES.txt"]
INSTALLED = ["tarnwick.exe", "tarnwick-cli.exe", "common-providers.json", "THIRD-PARTY-NOTICES.txt"]
# Changing it would make the next release install beside this one instead of replacing it.
UPGRADE_CODE = "{6B0C5E52-3F1A-4D0E-9C57-2A8E6D14B7A3}"
NOTICED_LIBRARIES = ["RE2", "zlib", "minizip", "Expat", "nlohmann/json", "MinGW-w64 runtime",
                     "GCC RUNTIME LIBRARY EXCEPTION", "GNU GENERAL PUBLIC LICENSE"]

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL:", message, file=sys.stderr)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pe_facts(data):
    """(number of COFF symbols, section names, file version fields) of a PE image."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "not a PE image"
    _, sections, _, _, symbols, opt_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    first = pe + 24 + opt_size
    names = [data[first + 40 * i:first + 40 * i + 8].rstrip(b"\0").decode("latin-1") for i in range(sections)]
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    version = None
    if fixed >= 0:
        ms, ls = struct.unpack_from("<II", data, fixed + 8)
        version = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return symbols, names, version


def check_programs(args):
    want = tuple(int(x) for x in args.version.split("."))
    for exe in ["tarnwick.exe", "tarnwick-cli.exe"]:
        data = read(os.path.join(args.stage, exe))
        symbols, names, version = pe_facts(data)
        check(symbols == 0, f"{exe} still has a symbol table")
        check(not any(n.startswith((".debug", "/")) for n in names), f"{exe} still has debug sections: {names}")
        check(version == want, f"{exe}: file version {version}, expected {want}")
        check(args.version.encode("utf-16-le") in data, f"{exe}: no version text {args.version} in its resources")


def msi_table(msi, table):
    out = subprocess.run(["msiinfo", "export", msi, table], check=True, capture_output=True, text=True).stdout
    lines = out.splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[3:]]


def check_msi(args):
    files = {row["FileName"].split("|")[-1] for row in msi_table(args.msi, "File")}
    check(files == set(INSTALLED), f"File table holds {sorted(files)}, expected {sorted(INSTALLED)}")
    props = {row["Property"]: row["Value"] for row in msi_table(args.msi, "Property")}
    for key, value in [("ProductName", "Tarnwick"), ("ProductVersion", args.version), ("UpgradeCode", UPGRADE_CODE),
                       ("ARPPRODUCTICON", "tarnwick.ico")]:
        check(props.get(key) == value, f"property {key} is {props.get(key)!r}, expected {value!r}")
    check("ALLUSERS" not in props, "ALLUSERS is set: the package would install for all users")
    shortcuts = msi_table(args.msi, "Shortcut")
    check(any(s["Directory_"] == "ProgramMenuFolder" and s["Target"] == "[INSTALLDIR]tarnwick.exe" and s["Icon_"]
              for s in shortcuts), f"no Start-menu shortcut to tarnwick.exe with an icon: {shortcuts}")
    dirs = {row["Directory"]: row for row in msi_table(args.msi, "Directory")}
    check(dirs.get("INSTALLDIR", {}).get("Directory_Parent") == "UserProgramsFolder" and
          dirs.get("UserProgramsFolder", {}).get("Directory_Parent") == "LocalAppDataFolder",
          "not installed below %LOCALAPPDATA%\\Programs")
    suminfo = subprocess.run(["msiinfo", "suminfo", args.msi], check=True, capture_output=True, text=True).stdout
    template = re.search(r"^Template: (.*)$", suminfo, re.M)
    check(template and template.group(1) == "x64;1033", f"summary template {template and template.group(1)}")
    # Word count bit 3: the package asks for no elevation.
    source = re.search(r"^Source: (\d+)", suminfo, re.M)
    check(source and int(source.group(1)) & 8, "the package would ask for administrator rights")
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["msiextract", "-C", tmp, args.msi], check=True, capture_output=True)
        extracted = {os.path.basename(p): p for p in glob.glob(os.path.join(tmp, "**", "*"), recursive=True)
                     if os.path.isfile(p)}
        for name in INSTALLED:
            check(name in extracted and read(extracted[name]) == read(os.path.join(args.stage, name)),
                  f"{name} extracted from the MSI differs from the build's")


def check_zip(args):
    top = os.path.basename(args.stage)
    with zipfile.ZipFile(args.zip) as z:
        names = z.namelist()
        check(names == [f"{top}/{n}" for n in SHIPPED], f"the zip lists {names}")
        for name in SHIPPED:
            entry = f"{top}/{name}"
            check(entry in names and z.read(entry) == read(os.path.join(args.stage, name)),
                  f"{entry} differs from the build's")
    notices = read(os.path.join(args.stage, "THIRD-PARTY-NOTICES.txt")).decode("utf-8")
    for library in NOTICED_LIBRARIES:
        check(library in notices, f"the notices lack {library}")
    readme = read(os.path.join(args.stage, "README.txt"))
    check(readme.count(b"\n") > 0 and readme.count(b"\n") == readme.count(b"\r\n") == readme.count(b"\r"),
          "the user guide's lines do not all end in CR LF")
    guide = readme.decode("utf-8")
    for package in [args.msi, args.zip]:
        check(os.path.basename(package) in guide, f"the user guide names no {os.path.basename(package)}")


class Wine:
    """Wine programs in the test's own prefix, through the repository's runner (display, quiet output)."""

    def __init__(self, runner, prefix):
        self.runner = runner
        # Wine's desktop integration writes below these; they stay inside the test's folder.
        self.xdg = prefix + "-xdg"
        self.env = dict(os.environ, TARNWICK_WINEPREFIX=prefix, XDG_CONFIG_HOME=self.xdg + "/config",
                        XDG_DATA_HOME=self.xdg + "/data")
        self.env.pop("TARNWICK_DATA_DIR", None)  # the installed program uses the user's data folder
        self.prefix = prefix

    def run(self, *argv, timeout=120):
        return subprocess.run([self.runner, *argv], env=self.env, capture_output=True, text=True, timeout=timeout)

    def stop(self):
        if os.path.isdir(self.prefix):
            subprocess.run(["wineserver", "-k"], env=dict(self.env, WINEPREFIX=self.prefix), capture_output=True)
            subprocess.run(["wineserver", "-w"], env=dict(self.env, WINEPREFIX=self.prefix), capture_output=True)

    def msiexec(self, action, msi):
        return self.run("msiexec", action, "Z:" + msi.replace("/", "\\"), "/qn").returncode

    def installed_products(self):
        """(DisplayName, DisplayVersion) of every entry named Tarnwick in the list of installed programs."""
        found = []
        for root in ["HKLM", "HKCU"]:
            out = self.run("reg", "query", root + r"\Software\Microsoft\Windows\CurrentVersion\Uninstall", "/s").stdout
            for block in re.split(r"\n(?=HKEY_)", out):
                values = dict(re.findall(r"^[ \t]+(\w+)[ \t]+REG_\w+[ \t]*(.*)$", block, re.M))
                if values.get("DisplayName") == "Tarnwick":
                    found.append(("Tarnwick", values.get("DisplayVersion")))
        return found


def without_network():
    """Runs this script again in a network namespace of its own without any link up, where the system allows
    one: the installed program's first start then reaches nothing outside."""
    if os.environ.get("TARNWICK_PACKAGE_NETNS"):
        return
    for unshare in (["unshare", "--net"], ["unshare", "--net", "--map-root-user"]):
        if shutil.which("unshare") and subprocess.run([*unshare, "--", "true"], capture_output=True).returncode == 0:
            env = dict(os.environ, TARNWICK_PACKAGE_NETNS="1")
            os.execvpe(unshare[0], [*unshare, "--", sys.executable, *sys.argv], env)
    print("note: no network namespace of its own (unshare --net failed); the program starts beside the network",
          file=sys.stderr)


def check_install(args):
    without_network()
    wine = Wine(args.wine_run, args.prefix)
    wine.stop()
    for folder in [args.prefix, wine.xdg]:
        shutil.rmtree(folder, ignore_errors=True)
    try:
        run_install_steps(args, wine)
    finally:
        wine.stop()
    if not failures:
        for folder in [args.prefix, wine.xdg]:
            shutil.rmtree(folder, ignore_errors=True)


def run_install_steps(args, wine):
    check(wine.msiexec("/i", args.older_msi) == 0, "installing the older package failed")
    users = [u for u in glob.glob(os.path.join(args.prefix, "drive_c", "users", "*")) if not u.endswith("/Public")]
    check(len(users) == 1, f"user profiles in the prefix: {users}")
    if failures:
        return
    user = os.path.basename(users[0])
    install_dir = os.path.join(users[0], "AppData", "Local", "Programs", "Tarnwick")
    win_install_dir = rf"C:\users\{user}\AppData\Local\Programs\Tarnwick"
    shortcut = os.path.join(users[0], "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                            "Tarnwick.lnk")
    win_shortcut = rf"C:\users\{user}\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Tarnwick.lnk"

    def installed_files_match():
        return all(os.path.isfile(os.path.join(install_dir, n)) and
                   read(os.path.join(install_dir, n)) == read(os.path.join(args.stage, n)) for n in INSTALLED)

    check(wine.msiexec("/i", args.msi) == 0, "installing the package over the older one failed")
    check(wine.installed_products() == [("Tarnwick", args.version)],
          f"installed programs after the upgrade: {wine.installed_products()}")
    check(installed_files_match(), f"the installed files differ from the build's ({install_dir})")
    check(os.path.isfile(shortcut), "no Start-menu shortcut")

    check(wine.msiexec("/i", args.msi) == 0, "installing the same package again failed")
    check(wine.installed_products() == [("Tarnwick", args.version)],
          f"installed programs after installing again: {wine.installed_products()}")
    check(installed_files_match(), "installing again changed the installed files")

    check(wine.msiexec("/i", args.older_msi) != 0, "the older package installed over the newer one")
    check(wine.installed_products() == [("Tarnwick", args.version)],
          f"installed programs after refusing the older package: {wine.installed_products()}")

    cli = wine.run(os.path.join(install_dir, "tarnwick-cli.exe"), "--version")
    check(cli.returncode == 0 and args.version in cli.stdout.split(),
          f"tarnwick-cli.exe --version gave {cli.returncode}: {cli.stdout!r} {cli.stderr!r}")

    window = wine.run(args.window_check, win_shortcut, win_install_dir + r"\tarnwick.exe")
    check(window.returncode == 0, f"the installed program's window: {window.stderr.strip()}")
    check(os.path.isfile(os.path.join(install_dir, "logs", "startup.log")),
          "the installed program wrote no start-up log into the logs folder beside it")

    check(wine.msiexec("/x", args.msi) == 0, "uninstalling failed")
    check(wine.installed_products() == [], f"still listed after uninstalling: {wine.installed_products()}")
    wine.stop()  # the server writes the registry to its files
    # Only what the program wrote itself may stay: its logs and results beside it, its data folder.
    kept = [os.path.join(install_dir, "logs"), os.path.join(install_dir, "Results"),
            os.path.join(users[0], "AppData", "Roaming", "Tarnwick")]
    # Walked without following links: the profile's Documents and Desktop link to the Linux home folder. The
    # name is looked for below drive_c only, since the prefix itself may lie in a folder named after the program.
    drive_c = os.path.join(args.prefix, "drive_c")
    paths = [os.path.join(d, n) for d, dirs, files in os.walk(drive_c) for n in dirs + files]
    left = [p for p in paths if "tarnwick" in os.path.relpath(p, drive_c).lower() and p != install_dir
            and not any(p.startswith(k) for k in kept)]
    check(not left, f"uninstalling left {left}")
    registry = [f for f in glob.glob(os.path.join(args.prefix, "*.reg")) if b"tarnwick" in read(f).lower()]
    check(not registry, f"uninstalling left Tarnwick in the registry: {registry}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("check", choices=["programs", "msi", "zip", "install"])
    for option in ["--stage", "--version", "--msi", "--older-msi", "--zip", "--window-check", "--wine-run", "--prefix"]:
        parser.add_argument(option)
    args = parser.parse_args()
    {"programs": check_programs, "msi": check_msi, "zip": check_zip, "install": check_install}[args.check](args)
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print("ok")


if __name__ == "__main__":
    main()
