-- The news as the game shipped it; an update package brings a newer copy.
return { text = "news as shipped with the game" }
