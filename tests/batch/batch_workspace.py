"""What the batch's Python tests share: a fresh temporary folder for each
test, and tarvelin-batch run in it as a script would run it."""
import os
import shutil
import subprocess
import tempfile
import unittest

# The program under test, set by each test script from its arguments.
BATCH = ""


class BatchWorkspace(unittest.TestCase):
    prefix = "batch_test."

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.prefix)
        self.out = os.path.join(self.dir, "out")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_batch(self, *args, expect=0):
        run = subprocess.run([BATCH, *args], cwd=self.dir, capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=300)
        self.assertEqual(run.returncode, expect, run.stderr)
        return run

    def path(self, *parts):
        return os.path.join(self.dir, *parts)
