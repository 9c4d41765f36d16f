namespace vordan::platform::gtk {}
