# frozen_string_literal: true

require 'fileutils'
require 'open3'

# The built tool and the library stand-in (tests/support/library_stand_in.c)
# that the provider's tests run; scripts/stages/77-puppet.sh names them.
module ToolUnderTest
  module_function

  def tool
    ENV.fetch('CVCLIENTCFG_TOOL') { raise 'CVCLIENTCFG_TOOL must name the built cvclientcfg tool (as scripts/stages/77-puppet.sh sets it)' }
  end

  # Whether the built tool takes --utf-8, which the module always passes: a
  # tree built before the tool took it runs only the tests that need no
  # tool of today (marked needs_utf8_tool: false).
  def utf8?
    @utf8 = Open3.capture2e(tool, '--help').first.include?('--utf-8') if @utf8.nil?
    @utf8
  end

  def stand_in
    ENV.fetch('CVCLIENTCFG_STAND_IN') { raise 'CVCLIENTCFG_STAND_IN must name the built library stand-in (as scripts/stages/77-puppet.sh sets it)' }
  end

  # A tool in folder that appends its arguments to folder/calls and runs the
  # built tool with the stand-in preloaded, which appends each declaration
  # that reaches configureClient to folder/record and answers as
  # STANDIN_STATUS and STANDIN_MESSAGE say.
  def wrapper(folder)
    path = File.join(folder, 'cvclientcfg')
    File.write(path, <<~SH)
      #!/bin/sh
      printf '%s\\n' "$*" >>'#{folder}/calls'
      LD_PRELOAD='#{stand_in}' STANDIN_RECORD='#{folder}/record' exec '#{tool}' "$@"
    SH
    File.chmod(0o755, path)
    path
  end
end
