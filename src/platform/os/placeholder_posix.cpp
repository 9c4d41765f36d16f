namespace vordan::platform::os {}
