-- The news from the update package: found before the game's own copy once the package
-- is unpacked, since the storage path stands in front of the search paths.
return { text = "news from the update package" }
