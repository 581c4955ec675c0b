#!/usr/bin/python3
"""Writes the fuzz harnesses' seed inputs: fuzz/seeds/<area>_<name>/<seed>, a few small inputs per
harness that take each of its roads (its selector bytes) with content that reads, where a small
file can: JSON records, texts, a MIDI file, a cue sheet, a FLAC stream (sox), an ISO 9660 tree
(xorriso), archive member lists. Harnesses that edit a valid member set of their own start from
that set, so their seeds are short edit scripts. The files are committed; run this again after
changing it (it rewrites every seed folder it names, and nothing else).

usage: make_seeds.py [SEEDS_DIR]   (default: the folder of this script)"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def smf():
    """A one-track Standard MIDI File: a program change, two notes, the end of the track."""
    events = bytes([0x00, 0xC0, 0x00,
                    0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00,
                    0x00, 0x90, 0x40, 0x64, 0x60, 0x80, 0x40, 0x00,
                    0x00, 0xFF, 0x2F, 0x00])
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(events)) + events


def flac():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "tone.flac")
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth", "0.05", "sine", "440"],
                       check=True)
        with open(path, "rb") as f:
            return f.read()


def iso_sectors():
    """A small ISO 9660 image made by xorriso, from sector 16 on (the harness puts 16 empty sectors
    in front), its trailing zeros cut."""
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "tree")
        os.makedirs(os.path.join(tree, "DATA"))
        with open(os.path.join(tree, "README.TXT"), "w") as f:
            f.write("seed\n")
        with open(os.path.join(tree, "DATA", "LEVELS.DAT"), "wb") as f:
            f.write(bytes(range(64)))
        image = os.path.join(tmp, "seed.iso")
        subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "SEED", "-o", image, tree], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(image, "rb") as f:
            data = f.read()[16 * 2048:]
        return data.rstrip(b"\0")


def frame(body):
    return struct.pack("<I", len(body)) + body


def members(*parts):
    """An 'S' member list: each member a name byte and its content, joined by "|@|"."""
    return b"S" + b"|@|".join(bytes([index]) + content for index, content in parts)


META = json.dumps({"format_version": 2, "bake_epoch": 29, "game": "vn1", "level": 3,
                   "source": {"archive": "LEVELS.DAT", "entry": 3, "entry_sha256": "00"},
                   "importer": {"name": "ruv-import", "version": "0.1.0"}}).encode()
TAKE_HEADER = json.dumps({"format": 1, "game": "vn1", "level": 1, "source": "port", "tick_hz": 24,
                          "channels": {"input": "exact", "obs": False, "state": False, "hash": True}}).encode()
HELLO = b'{"msg":"hello","protocol":7,"build":"b","passphrase":"p","name":"Ann","game":"vn2"}'


def seeds():
    s = {}
    s["app_config_file"] = {"overrides": b'{"render":{"preference":{"fog_distance":500}},"controls":{"models":["vn1"]},'
                                         b'"gamedata":"/games","_version":3}',
                            "arrays": b'{"controls":{"preferences":["classic",2.0]},"audio":[false],"sim":[[1000,0]]}',
                            "refused": b'{"audio":{"arrangement":"GM"}}', "not_json": b'{"sim": ',
                            "empty": b""}
    s["app_config_save"] = {"object": b"\x00\x01" + b'{"audio":{"music_volume":0.5},"other":[1,2]}',
                            "not_json": b"\x05\x80" + b"# not a configuration\n",
                            "empty": b"\x09\x00"}
    s["app_level_package"] = {"members": members((0, META), (11, b"seed"), (6, b"\x00\x10"), (7, b"\x01\x02")),
                              "meta_only": members((0, META)),
                              "not_zip": b"PK\x03\x04" + bytes(26)}
    s["app_level_setup"] = {"members": members((0, META), (6, b"\x00\x10"), (7, b"\x01\x02")) + b"\x03",
                            "manifest": b"baked/vn1/level-001.obll\nbaked/vn2/level-003.obll\n\x00"}
    s["app_movie_font"] = {"as_is": b"\x00", "edit": b"\x01\x02\x00\x00\x00\x04abcd\x00\x05",
                           "drop": b"\x02\x00\x80\x01\x83"}
    s["app_net_client"] = {"lobby": b"\x00" + frame(b'{"msg":"lobby"}') + bytes(8),
                           "start": b"\x01\x03\x05\x07" + bytes(16), "bytes": bytes(range(32))}
    s["app_net_host_input"] = {"vn1": b"\x00" + bytes(1 + 2 * 39), "vn1uf": b"\x01" + b"\x81" + bytes(2 * 39),
                               "vn2": b"\x02" + bytes(range(1, 80)) * 2}
    s["app_net_lobby"] = {"joins": bytes([3, 0, 1, 0, 2, 1, 5, 2, 7, 3, 1]), "steps": bytes(range(64))}
    s["app_net_msg"] = {"hello_body": HELLO, "two_frames": frame(HELLO) + frame(b'{"msg":"lobby"}'),
                        "short_frame": struct.pack("<I", 1000) + b"{"}
    s["app_net_prefs"] = {"object": b'{"recent":["alpha:7000","beta"],"port":"7777","join_port":"7000",'
                                    b'"passphrase":"sesame"}',
                          "wrong_types": b'{"recent":"a","port":7777}', "not_json": b"alpha:7000\n"}
    s["app_net_server"] = {"quiet": bytes(8), "script": bytes(range(7, 120, 3)), "busy": bytes([1, 0, 0, 1]) * 24}
    s["app_replay_take"] = {"header": TAKE_HEADER + b"\n", "header_and_row": TAKE_HEADER + b'\n{"t":1}\n',
                            "blob_ref": TAKE_HEADER[:-1] + b',"sim":{"start_obls_b64":"@0"}}\n'}
    s["app_session_rules"] = {"empty": b"{}", "pool": b'{"sim":{"parameters":{"entity_pool_size":1200}}}',
                              "array": b"[1,2,3]"}
    s["app_take"] = {"header": TAKE_HEADER + b"\n", "rows": TAKE_HEADER + b'\n{"t":1}\n{"t":2}\n',
                     "not_json": b"take\n"}
    for harness in ("app_vn1_lobby", "app_vn1_menu", "app_vn2_lobby", "app_vn2_menu"):
        s[harness] = {"as_is": bytes(24), "edit": b"\x01\x01\x00\x00\x00\x03abc" + bytes(range(40)),
                      "drop": b"\x02\x00\x80\x03\x81" + bytes(range(1, 60))}
    s["app_world_map"] = {"valid_art": b"\x00" + bytes(range(64)), "edited": b"\x02\x01\x00\x00\x00\x03abc" + bytes(32),
                          "drop": b"\x03\x00\x81" + bytes(range(3, 90, 2))}
    s["audio_flac"] = {"tone": flac(), "cut": flac()[:120]}
    s["formats_capture"] = {"vn1_image": b"\x00" + bytes(64), "vn2_image": b"\x01" + bytes(range(64)),
                            "take": b"\x02" + TAKE_HEADER + b"\n", "obs": b"\x03" + b'{"tick":1}',
                            "recover_vn1": b"\x04" + bytes(48), "recover_vn2": b"\x05" + bytes(48)}
    fmv = b"FMV\x00" + struct.pack("<HHI", 8, 8, 1) + struct.pack("<IIII", 16 + 6, 0, 0, 0) + bytes(6)
    s["formats_fmv"] = {"header": fmv, "compact": b"\x08\x08\x00\x00" + bytes([1, 0, 4, 0x11, 0x22, 0x33])}
    s["formats_json"] = {
        "value": b"\x00" + b'{"a":[1,2.5,"x",null,true],"b":{"c":-3}}',
        "port_input": b"\x01" + b'{"thrust":1,"turn":-1}',
        "meta": b"\x09" + META,
        "save_header": b"\x0f" + b'{"game":"vn1","slot":1}',
        "manifest": b"\x02" + b'{"format_version":1,"files":[]}',
        # Integers at the edges of their widths, which a format record reads; it refuses -0 and an
        # integer beyond 64 bits as floats.
        "sprite_index": b"\x03" + b'{"atlas_width":4294967295,"atlas_height":0,"sprites":[{"id":0,"group":0,'
                                   b'"width":65535,"height":1,"flags":0,"frames":[[0,0]]}]}'}
    s["formats_recording"] = {"whole": b"\x00\x00" + TAKE_HEADER + b'\n{"t":1}\n',
                              "whole_zstd": b"\x00\x01" + TAKE_HEADER + b'\n{"t":1}\n',
                              "tick": b"\x01" + b'{"t":1,"in":{}}',
                              "terrain": b"\x02" + bytes([9]) + struct.pack("<II", 4, 4) + bytes(range(40))}
    s["formats_save"] = {"members": members((0, b'{"game":"vn1","slot":1}'), (1, bytes(16)), (3, b"seed")),
                         "image": bytes(range(256)) * 2}
    s["import_adlib"] = {"bank": b"\x00" + b"ADLIB-" + bytes(range(40)),
                         "hmp": b"\x01" + bytes(16) + b"HMPIMIDI" + bytes(40),
                         "writes": b"\x02" + bytes([0x20, 0x01, 0x40, 0x10, 0x60, 0xF0, 0x80, 0x77, 0xA0, 0x98, 0xB0,
                                                    0x31, 0x20, 0x00])}
    cue = b'FILE "GAME.BIN" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' \
          b'  TRACK 02 AUDIO\n    INDEX 00 00:10:00\n    INDEX 01 00:12:00\n'
    s["import_cue"] = {"two_tracks": struct.pack(">Q", 4000) + cue, "too_short": struct.pack(">Q", 10) + cue,
                       "msf": bytes(8) + b"01:02:03"}
    tab = struct.pack("<II", 0, 8) + struct.pack("<II", 8, 4)
    s["import_dattab"] = {"two_members": struct.pack(">H", len(tab)) + tab + bytes(range(12)),
                          "empty_tab": b"\x00\x00" + bytes(8)}
    s["import_exe_names"] = {"arenas": bytes([6]) + b"\0".join([b"ARENA ONE", b"ARENA TWO", b"ARENA THREE"]) + b"\0",
                             "marked": bytes([7]) + b"LEVEL ONE\0LEVEL TWO\0"}
    s["import_hscreen"] = {"border": b"\x00" + bytes(range(64)),
                           "piece": b"\x01" + struct.pack("<QQ", 0, 16) + bytes(range(32)),
                           "texts": b"\x02" + b"PLAY\0OPTIONS\0QUIT\0"}
    s["import_hspr"] = {"one_sprite": bytes([0, 4]) + struct.pack(">H", 8) + struct.pack("<II", 0, 4) + bytes([2, 2, 1, 2, 3, 4])}
    s["import_iso"] = {"tree": iso_sectors(), "descriptor_only": iso_sectors()[:2048]}
    s["import_model_table"] = {"vn1_rows": b"\x02" + bytes(96), "vn2_rows": b"\x03" + bytes(96),
                               "scan": b"\x00" + bytes(range(200))}
    s["import_music"] = {"hmp": b"\x00" + bytes(16) + b"HMPIMIDI" + bytes(40),
                         "xmi": b"\x01" + b"FORM" + struct.pack(">I", 14) + b"XDIRINFO" + struct.pack(">IH", 2, 1),
                         "music_dat": b"\x02\x00" + bytes(range(48))}
    rnc = b"RNC\x01" + struct.pack(">II", 16, 16) + bytes(6) + b"\x00\x00" + bytes(range(16))
    s["import_rnc"] = {"method1": rnc, "method2": b"RNC\x02" + rnc[4:]}
    s["import_smf"] = {"notes": smf(), "header_only": smf()[:14]}
    s["import_sound"] = {"bank": b"\x00\x00\x08" + struct.pack("<II", 0, 8) + bytes(range(8)),
                         "trimmed": b"\x02\x00\x08" + struct.pack("<II", 0, 8) + bytes(range(8)),
                         "sound_dat": b"\x01\x00" + bytes(range(40))}
    s["import_tmaps"] = {"one_map": struct.pack(">H", 8) + struct.pack("<II", 0, 16) + bytes(range(16))}
    s["import_vn1_level"] = {"params": bytes([0]) + bytes(range(48)), "record": bytes(range(256)) * 4}
    s["import_vn2_level"] = {"header": bytes(range(67)), "short": bytes([2, 0, 0, 0])}
    s["present_text"] = {"ascii": bytes([0, 32, 64, 40, 64]) + b"Hello, wizard!",
                         "utf8": bytes([3, 16, 32, 8, 128]) + "Zauberer \u00e4\u00f6\u00fc".encode(),
                         "controls": bytes([7, 255, 1, 0, 0]) + b"\n\t\x00\x7f"}
    s["present_ui_atlas"] = {"vn1": bytes([1]) + bytes(range(256)) * 3 + bytes(64),
                             "vn2_blend": bytes([0x0e]) + bytes(range(255, -1, -1)) * 3 + bytes(64),
                             "own_sprites": bytes([0xf1]) + bytes(800)}
    s["sim_capture_import"] = {"vn1": bytes([0, 0, 1]), "vn2": bytes([1, 0, 2]) + bytes([5, 1, 0, 8, 2, 7, 0]),
                               "vn2_players": bytes([7, 1, 3]) + bytes([210, 0, 0, 0, 1, 9])}
    s["sim_snapshot"] = {"plain_small": b"\x00" + bytes(32), "framed_small": b"\x01" + b"OBLS" + bytes(28)}
    s["sim_stage_vars"] = {"creatures": bytes([3, 4, 1, 0, 0, 7, 2, 1, 0, 12, 3, 2, 0, 2, 4, 7]) + bytes(range(24)),
                           "no_creatures": bytes([0, 1, 5]) + bytes(range(16))}
    s["sim_tables"] = {"two_shapes": bytes([2]) + struct.pack("<IBB", 0, 3, 3) * 2 + bytes([3, 17, 17, 17, 0]) * 3,
                       "plain": bytes([0]) + bytes(range(64))}
    s["sim_terrain_paint"] = {"open": bytes([0]) + bytes(range(1, 60)), "cave": bytes([1]) + bytes(range(60, 1, -1)),
                              "night": bytes([0x26]) + bytes([1, 10, 10, 3, 2, 4, 20, 20, 5, 1]) * 4}
    thing = struct.pack("<BBHHHI", 2, 1, 40, 40, 0, 0)
    s["sim_world_build"] = {"vn1": bytes([0]) + struct.pack("<H", 48) + bytes([3]) + thing * 3,
                            "vn1uf_cave": bytes([5]) + struct.pack("<H", 32) + bytes([2]) + thing * 2 + bytes(range(40)),
                            "vn2": bytes([2]) + struct.pack("<H", 95) + bytes([4]) + thing * 4}
    return s


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for harness, files in sorted(seeds().items()):
        folder = os.path.join(root, harness)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
