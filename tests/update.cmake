# Tests of the update package manager, against a real HTTP server on 127.0.0.1.
tolvo_test(update_manager_test LIBS tolvo_update)
tolvo_test(update_run_test LIBS tolvo_update PkgConfig::HTTPLIB)

pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
tolvo_test(update_tls_test LIBS tolvo_update PkgConfig::HTTPLIB PkgConfig::OPENSSL)
tolvo_test(update_package_test LIBS tolvo_update)
