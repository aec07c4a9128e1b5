"""Entry point: `python3 -m fake_services` or this file run directly."""

import os
import sys

if not __package__:
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from fake_services import core  # noqa: E402

if __name__ == "__main__":
    core.main()
