import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import prettier from "eslint-config-prettier";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// The hooks rules find hooks by name, so they read preact/hooks as they read React's. The
// plugin's compiler-based rules are left out: they know hooks only as imports from "react", so
// under Preact they take every ref for a frozen value and report its `.current` being set.
export default defineConfig(
  globalIgnores(["dist/", "test-results/", "playwright-report/"]),
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      // useLiveEffect takes its inputs as useEffect does, so they are checked at every call.
      "react-hooks/exhaustive-deps": ["error", { additionalHooks: "^useLiveEffect$" }],
    },
  },
  {
    rules: {
      // A leading underscore marks a parameter a signature needs but the body does not use.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
  },
  {
    // Web storage is read and written in one module, and host commands are called from one.
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/**/*.test.{ts,tsx}", "src/test/**", "src/lib/storage.ts", "src/lib/hostCommands.ts"],
    rules: {
      "no-restricted-globals": ["error", { name: "localStorage", message: "Go through lib/storage.ts." }],
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["**/pageBridge"],
              importNames: ["invokeCommand"],
              message: "Add the command to lib/hostCommands.ts.",
            },
          ],
        },
      ],
    },
  },
  {
    // The browser suites run in Node and hand functions to the page, which run there.
    files: ["e2e/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ["*.config.{ts,mjs}"],
    languageOptions: { globals: globals.node },
  },
  prettier,
);
