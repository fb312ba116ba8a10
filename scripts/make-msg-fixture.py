"""Writes an Outlook message with libgsf's compound-file writer into the path given: the subject
as an 8-bit string in windows-1252, the sender by name and SMTP address, one To and one Cc
recipient with their types, no HTML and no plain body but an RTF body (stored, "MELA") that
carries encapsulated HTML with a cid picture, the picture as a hidden attachment and a PDF as a
visible one.

With --plain the subject is a Unicode string and the body a plain Unicode text instead of the RTF
body: the form other converters read, to compare their result with ours."""
import struct
import sys

import gi

gi.require_version("Gsf", "1")
from gi.repository import Gsf  # noqa: E402

PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6360f8cfc0f01f0005000201a5f6e4"
    "e40000000049454e44ae426082")


def stream(parent, name, data):
    child = parent.new_child(name, False)
    child.write(data)
    child.close()


def utf16(text):
    return text.encode("utf-16-le") + b"\0\0"


def props(header, fixed):
    """A property stream: its header, then 16 bytes per fixed-length property (tag, flags, value)."""
    out = bytes(header)
    for tag, value in fixed:
        out += struct.pack("<IIQ", tag, 6, value)
    return out


PLAIN_BODY = "Hallo Ana,\r\n\r\nder Plan für Grenzpunkt 7 liegt bei.\r\n\r\nViele Grüße\r\nJonas"


def main(path, plain=False):
    Gsf.init()
    ole = Gsf.OutfileMSOle.new(Gsf.OutputStdio.new(path))
    stream(ole, "__properties_version1.0", props(32, []))
    if plain:
        stream(ole, "__substg1.0_0037001F", utf16("Grüße zur Grenzmessung Berger, Punkt 7"))
    else:
        stream(ole, "__substg1.0_0037001E", "Grüße zur Grenzmessung".encode("cp1252") + b"\0")
    stream(ole, "__substg1.0_0C1A001F", utf16("Jonas Keller"))
    stream(ole, "__substg1.0_0C1F001F", utf16("jonas@example.com"))
    stream(ole, "__substg1.0_5D01001F", utf16("jonas@example.com"))
    html = '<html><body><p>Hallo Ana,</p><p>der Plan: <img alt="Plan" src="cid:plan@x"></p></body></html>'
    rtf = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\*\\htmltag " + html.replace("{", "\\{").replace("}", "\\}") + "}}"
    raw = rtf.encode("cp1252")
    if plain:
        stream(ole, "__substg1.0_1000001F", utf16(PLAIN_BODY))
    else:
        stream(ole, "__substg1.0_10090102", struct.pack("<IIII", len(raw) + 12, len(raw), 0x414C454D, 0) + raw)
    for i, (name, mail, kind) in enumerate([("Ana Alt", "ana@example.com", 1), ("Bo Bau", "bo@example.com", 2)]):
        recip = ole.new_child(f"__recip_version1.0_#{i:08X}", True)
        stream(recip, "__properties_version1.0", props(8, [(0x0C150003, kind)]))
        stream(recip, "__substg1.0_3001001F", utf16(name))
        stream(recip, "__substg1.0_3003001F", utf16(mail))
        stream(recip, "__substg1.0_39FE001F", utf16(mail))
        recip.close()
    files = [("plan.png", "image/png", PNG, "<plan@x>", 1), ("Angebot.pdf", "application/pdf", b"%PDF-1.7 kurz", None, 0)]
    for i, (name, mime, data, cid, hidden) in enumerate(files):
        att = ole.new_child(f"__attach_version1.0_#{i:08X}", True)
        stream(att, "__properties_version1.0", props(8, [(0x37050003, 1), (0x7FFE000B, hidden)]))
        stream(att, "__substg1.0_3707001F", utf16(name))
        stream(att, "__substg1.0_370E001F", utf16(mime))
        stream(att, "__substg1.0_37010102", data)
        if cid:
            stream(att, "__substg1.0_3712001F", utf16(cid))
        att.close()
    ole.close()


if __name__ == "__main__":
    args = sys.argv[1:]
    main([a for a in args if a != "--plain"][0], "--plain" in args)
