#!/usr/bin/env python3
"""Writes the Arabic texts of arabic.py into velto_support_ar.ts (after lupdate added new sources).
Usage: translations/fill_ts.py   -- leaves a source without Arabic unfinished, and says so."""
import os, sys
import xml.etree.ElementTree as ET
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from arabic import AR, PLURALS
path = os.path.join(here, 'velto_support_ar.ts')
tree = ET.parse(path)
missing = []
for message in tree.getroot().iter('message'):
    source = message.find('source').text
    comment = message.find('comment')
    key = (source, comment.text) if comment is not None else source
    tr = message.find('translation')
    if message.get('numerus') == 'yes':
        forms = PLURALS.get(source)
        if not forms: missing.append(source); continue
        for f in list(tr): tr.remove(f)
        for text in forms:
            ET.SubElement(tr, 'numerusform').text = text
        tr.attrib.pop('type', None)
        continue
    text = AR.get(key)
    if text is None: missing.append(source); continue
    tr.text = text
    tr.attrib.pop('type', None)
ET.indent(tree, '    ')
with open(path, 'wb') as out:
    out.write(b'<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
    tree.write(out, encoding='utf-8')
    out.write(b'\n')
for m in missing: print('no Arabic for:', repr(m))
sys.exit(1 if missing else 0)
