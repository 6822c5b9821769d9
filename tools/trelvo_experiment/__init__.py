"""trelvo-experiment: runs an experiment file's grid of trelvo-run runs and reports on them."""
