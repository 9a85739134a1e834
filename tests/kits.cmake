# Tests of the local stand-ins for the vendor kits.
# SQLite directly too: the account test writes a foreign database in the store's place.
tolvo_test(account_kit_test LIBS tolvo_kit_account PkgConfig::SQLITE)
tolvo_test(analytics_kit_test LIBS tolvo_kit_analytics)
