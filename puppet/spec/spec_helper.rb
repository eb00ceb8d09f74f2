# frozen_string_literal: true

RSpec.configure do |c|
  c.mock_with :rspec
end

require 'puppetlabs_spec_helper/module_spec_helper'

$LOAD_PATH.unshift(File.expand_path('../lib', __dir__))
Dir[File.join(__dir__, 'support', '*.rb')].sort.each { |support| require support }

RSpec::Matchers.define_negated_matcher :not_include, :include

RSpec.configure do |c|
  c.before(:each, :needs_utf8_tool) do
    # A tool without it is no tool of this tree: the test fails, never passes unrun.
    raise "the built tool #{ToolUnderTest.tool} has no --utf-8, which the module passes" unless ToolUnderTest.utf8?
  end
end
