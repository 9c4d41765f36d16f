// Served with a JavaScript type, or the engine refuses to run it as a module.
window.moduleRan = true;
