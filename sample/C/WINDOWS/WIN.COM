Windows start-up stand-in
