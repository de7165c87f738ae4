import sys

sys.path.append(sys.argv[1])
import page_test  # noqa: E402,F401
