#!/usr/bin/python3
"""The embedded resources against what they are made from.

    resources_test.py SOURCE_ROOT BIN_DIR [unittest arguments, e.g. a test's name]

GeneratedPictures: make_pictures.py, run into a temporary folder, writes exactly the
files committed beside it, byte for byte. EmbeddedBundles: each program of BIN_DIR
carries every file of the resource bundles it links, as committed, and nothing else.
Needs Debian's python3-pil and fonts-wqy-microhei (the generator's), and gresource.
"""

import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

SOURCE_ROOT, BIN_DIR = sys.argv[1:3]
PICTURES = os.path.join(SOURCE_ROOT, 'app', 'shell', 'pictures')
PAGE_SCRIPTS = os.path.join(SOURCE_ROOT, 'app', 'shell', 'page_scripts')
GENERATOR = 'make_pictures.py'

BUNDLES = {
    'pictures': (PICTURES, 'pictures.gresource.xml'),
    'page_scripts': (PAGE_SCRIPTS, 'page_scripts.gresource.xml'),
}
PROGRAMS = {
    'lumvane': ('pictures', 'page_scripts'),
    'uninstall': ('pictures',),
    'lumguard': ('pictures',),
}


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def bundle_files(bundle):
    """{resource path: source file} of one resource file."""
    folder, xml = BUNDLES[bundle]
    files = {}
    for resource in ElementTree.parse(os.path.join(folder, xml)).getroot():
        prefix = resource.get('prefix').rstrip('/')
        for entry in resource.findall('file'):
            files[prefix + '/' + (entry.get('alias') or entry.text)] = os.path.join(folder, entry.text)
    return files


class GeneratedPictures(unittest.TestCase):
    def test_the_generator_writes_what_is_committed(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run(['/usr/bin/python3', os.path.join(PICTURES, GENERATOR), '--out', out],
                           check=True, stdout=subprocess.DEVNULL)
            written = sorted(os.listdir(out))
            committed = sorted(name for name in os.listdir(PICTURES) if name != GENERATOR)
            self.assertEqual(committed, written, 'the pictures folder holds only what its generator writes')
            differing = [name for name in written
                         if read(os.path.join(out, name)) != read(os.path.join(PICTURES, name))]
            self.assertEqual([], differing, 'committed files that differ from what the generator writes')


class EmbeddedBundles(unittest.TestCase):
    def test_each_program_carries_its_bundles(self):
        for program, bundles in PROGRAMS.items():
            with self.subTest(program=program):
                path = os.path.join(BIN_DIR, program)
                expected = {}
                for bundle in bundles:
                    expected.update(bundle_files(bundle))
                listed = subprocess.run(['gresource', 'list', path], check=True, capture_output=True,
                                        text=True).stdout.split()
                self.assertEqual(sorted(expected), sorted(listed))
                for resource, source in expected.items():
                    embedded = subprocess.run(['gresource', 'extract', path, resource], check=True,
                                              capture_output=True).stdout
                    self.assertEqual(read(source), embedded, resource)


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
