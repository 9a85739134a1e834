// replaced by the update manager
