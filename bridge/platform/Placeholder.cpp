// replaced by the platform bridge
