"""The Dask recipe (examples/dask_batch.py): a local cluster of four worker
processes converts a folder of scans, many files per task, to exactly what
the command line makes of each."""
import os
import subprocess
import sys

import pytest

pytest.importorskip("distributed", reason="python3-distributed is not installed (scripts/python.sh installs it)")

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "cases"))
sys.path.insert(0, os.path.join(ROOT, "examples"))
import dask_batch  # noqa: E402 (the recipe itself, from examples/)
import image_cases  # noqa: E402 (the repository's shared table)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # Debian 12's tornado, under distributed
def test_a_folder_on_a_local_cluster_as_the_command_line(tmp_path):
    scans = tmp_path / "scans"
    scans.mkdir()
    pictures = ("grain", "rings", "gradient", "page")
    for i in range(40):
        side = str(64 + 8 * i)
        data = image_cases.made(os.environ["KOLVEX_FIXTURE"], "--picture", pictures[i % 4], "--dither", "diffusion",
                                side, side)
        (scans / f"scan{i:02d}.pcx").write_bytes(data)
    (scans / "broken.pcx").write_bytes(b"no image")
    outcomes = dask_batch.convert_folder(str(scans), str(tmp_path / "grey"), workers=4, per_task=8)
    assert len(outcomes) == 41
    for name, code, _ in outcomes:
        r = subprocess.run([os.environ["KOLVEX_HOST"], str(scans / name), str(tmp_path / "cli.pcx")],
                           capture_output=True)
        assert code == r.returncode, name
        if code == 0:
            assert (tmp_path / "grey" / name).read_bytes() == (tmp_path / "cli.pcx").read_bytes(), name
        (tmp_path / "cli.pcx").unlink(missing_ok=True)
