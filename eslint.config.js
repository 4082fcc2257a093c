// Lint rules that catch faults (names never defined, values never used, code that cannot run, promises
// built wrongly); layout is left alone.
import globals from 'globals';

const faults = {
  'no-undef': 'error',
  'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none', ignoreRestSiblings: true }],
  'no-unreachable': 'error',
  'no-dupe-keys': 'error',
  'no-dupe-args': 'error',
  'no-duplicate-case': 'error',
  'no-dupe-else-if': 'error',
  'no-func-assign': 'error',
  'no-import-assign': 'error',
  'no-const-assign': 'error',
  'no-self-assign': 'error',
  'no-self-compare': 'error',
  'no-unsafe-finally': 'error',
  'no-unsafe-negation': 'error',
  'no-cond-assign': 'error',
  'no-constant-binary-expression': 'error',
  'no-compare-neg-zero': 'error',
  'no-sparse-arrays': 'error',
  'no-fallthrough': 'error',
  'no-redeclare': 'error',
  'no-shadow-restricted-names': 'error',
  'no-undef-init': 'error',
  'no-use-before-define': ['error', { functions: false, classes: false, variables: false }],
  'no-async-promise-executor': 'error',
  'require-yield': 'error',
  'use-isnan': 'error',
  'valid-typeof': 'error',
  'getter-return': 'error',
  'for-direction': 'error',
};

export default [
  { linterOptions: { reportUnusedDisableDirectives: 'off' } },
  { ignores: ['node_modules/', 'build/', 'web/vendor/', 'web/shared/fonts/', 'test-artifacts/'] },
  {
    files: ['web/**/*.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.browser } },
    rules: faults,
  },
  {
    files: ['web/js/data/worker.js'],
    languageOptions: { globals: { ...globals.worker } },
  },
  {
    // Scripts put into pages as they are: the shell's bridge and the browser tests' stand-in for it.
    files: ['native/src/bridge.js', 'tests/browser/bridge-double.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser } },
    rules: faults,
  },
  {
    // The page side is one function that the shell calls, and that the harness puts into the stand-in.
    files: ['native/src/bridge.js'],
    rules: { 'no-unused-vars': ['error', { args: 'none', varsIgnorePattern: '^installVemoBridge$' }] },
  },
  {
    files: ['tests/browser/bridge-double.js'],
    languageOptions: { globals: { installVemoBridge: 'readonly' } },
  },
  {
    files: ['**/*.mjs', 'eslint.config.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.node } },
    rules: faults,
  },
  {
    // Test and benchmark scripts hand functions to pages, where they run.
    files: ['tests/**/*.mjs', 'tools/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: {
      // A promise is truthy, so waitForFunction answers at once for an async predicate.
      'no-restricted-syntax': ['error', {
        selector: "CallExpression[callee.property.name='waitForFunction'] > :function[async=true]",
        message: 'waitForFunction does not wait for a promise; use waitForAnswer',
      }],
    },
  },
];
