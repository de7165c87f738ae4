"""A test that a benchmark must not import."""
