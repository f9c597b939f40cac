// The page's JavaScript: browser code in Emscripten's library form (ui/web/page.js), whose
// functions see the module's own names besides the browser's.
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    files: ["**/*.js"],
    languageOptions: {
      ecmaVersion: 2020,
      sourceType: "script",
      globals: {
        ...globals.browser,
        // Emscripten's, in a library file and in the module it is linked into.
        mergeInto: "readonly",
        LibraryManager: "readonly",
        Module: "readonly",
        HEAPU8: "readonly",
        HEAP32: "readonly",
        HEAPF64: "readonly",
        UTF8ToString: "readonly",
      },
    },
    rules: {
      eqeqeq: "error",
      "no-var": "error",
      "prefer-const": "error",
      "no-shadow": "error",
      "no-unused-vars": ["error", {args: "after-used"}],
    },
  },
];
