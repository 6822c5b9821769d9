"""`python3 -m trelvo_experiment`: the command line, as the launcher runs it."""
import sys

from .cli import main

sys.exit(main())
