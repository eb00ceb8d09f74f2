# frozen_string_literal: true

require 'json'
require 'open3'

# The cases that the Puppet module shares with the tool and the Ansible
# collection (tests/contract/), and the applied record's schema
# (docs/applied-record.schema.json), which every record the module writes
# must meet.
module Contract
  # The project's tree: the stage runs the tests on a copy of the module.
  SOURCE = ENV.fetch('CVCLIENTCFG_SOURCE_DIR') { File.expand_path('../../..', File.realpath(__dir__)) }
  FOLDER = File.join(SOURCE, 'tests', 'contract')
  SCHEMA = File.join(SOURCE, 'docs', 'applied-record.schema.json')

  module_function

  def table(name)
    JSON.parse(File.read(File.join(FOLDER, name)))
  end

  def records
    Dir[File.join(FOLDER, 'records', '*.json')].reject { |path| File.basename(path) == 'passwords.json' }.sort
  end

  def passwords
    JSON.parse(File.read(File.join(FOLDER, 'records', 'passwords.json')))
  end

  # Why the record at path does not meet the schema, or nil; Debian's
  # python3-jsonschema validates (no Ruby validator packaged knows the
  # schema's draft 2020-12).
  def schema_problems(path)
    # The record is UTF-8 whatever the locale of the test (EUC-JP, GB18030, C).
    script = 'import json, sys, jsonschema; ' \
             'schema = json.load(open(sys.argv[1], encoding="utf-8")); ' \
             'record = json.load(open(sys.argv[2], encoding="utf-8")); ' \
             'errors = [e.message for e in jsonschema.Draft202012Validator(schema).iter_errors(record)]; ' \
             'print("; ".join(errors))'
    out, status = Open3.capture2e({ 'PYTHONIOENCODING' => 'utf-8' }, '/usr/bin/python3', '-c', script, SCHEMA, path)
    raise "cannot validate #{path}: #{out}" unless status.success?
    out.strip.empty? ? nil : out.strip
  end
end
